/*
 * Lets a separate process play the instrument. Start() launches it, and OnSend() then writes one
 * line for each message and blocks while it reads the answers, turning them into calls on the
 * link. The first failure is reported and stops further traffic, but the process is still ended by
 * Stop() or the destructor.
 */
#include "tools/qvz-sim/PeerBridge.h"

#include "tools/qvz-sim/PeerLine.h"

namespace qvz {

PeerBridge::PeerBridge(std::function<uint64_t()> nowMs,
                       std::function<void(const std::string&)> onFailure)
    : m_nowMs(std::move(nowMs)), m_onFailure(std::move(onFailure)) {}

PeerBridge::~PeerBridge() {
    Stop();
}

bool PeerBridge::Start(const std::string& command, std::string& error) {
    m_running = m_process.Start(command, error);
    return m_running;
}

void PeerBridge::OnSend(const uint8_t* bytes, size_t length, PeerLink& link) {
    if (!m_running || m_failed) {
        return;
    }
    std::string error;
    if (!m_process.WriteLine(FormatSendLine(m_nowMs(), bytes, length), error)) {
        Fail(error);
        return;
    }
    // Replies and plug changes are passed to the link one by one as they are read, so those that
    // came before a bad line have already taken effect.
    for (;;) {
        std::string text;
        if (!m_process.ReadLine(text, error)) {
            Fail(error);
            return;
        }
        const std::optional<PeerLine> line = ParsePeerLine(text);
        if (!line) {
            // The quoted text is cut to 200 characters, so a peer that sends a huge line cannot
            // flood the message.
            Fail("the peer sent a line not of the protocol: \"" + text.substr(0, 200) + "\"");
            return;
        }
        switch (line->kind) {
        case PeerLineKind::Done:
            return;
        case PeerLineKind::Reply:
            link.Reply(line->delayMs, line->bytes);
            break;
        case PeerLineKind::Unplug:
            link.Unplug(line->delayMs);
            break;
        case PeerLineKind::Replug:
            link.Replug(line->delayMs);
            break;
        }
    }
}

void PeerBridge::Stop() {
    if (m_running) {
        // Clearing m_running makes a second call do nothing, as when the destructor follows an
        // explicit Stop().
        m_process.Quit();
        m_running = false;
    }
}

void PeerBridge::Fail(const std::string& error) {
    // Set before the callback. OnSend() returns at once from now on, which is what keeps the
    // callback to a single call.
    m_failed = true;
    if (m_onFailure) {
        m_onFailure(error);
    }
}

} // namespace qvz
