/*
 * Sends each message to another process as one line and collects the actions from its answer lines
 * until DONE. The first failure is latched: later messages return false without touching the
 * process, and the error text is kept.
 */
#include "testing/peer/ProcessPeer.h"

#include "testing/peer/BridgeLines.h"

#include <utility>

namespace qvz {

ProcessPeer::ProcessPeer(std::function<void(const std::string&)> onFailure)
    : m_onFailure(std::move(onFailure)) {}

ProcessPeer::~ProcessPeer() {
    Stop();
}

bool ProcessPeer::Start(const std::string& command, std::string& error) {
    m_running = m_process.Start(command, error);
    return m_running;
}

bool ProcessPeer::OnMessage(const uint8_t* bytes, size_t length, uint64_t nowMs,
                            std::vector<PeerAction>& actions) {
    if (!m_running || m_failed) {
        return false;
    }
    std::string error;
    if (!m_process.WriteLine(FormatSendLine(nowMs, bytes, length), error)) {
        return Fail(error);
    }
    for (;;) {
        std::string text;
        if (!m_process.ReadLine(text, error)) {
            return Fail(error);
        }
        // Actions gathered before a failure stay in `actions`; nothing here clears them.
        const BridgeLine read = ParseBridgeLine(text, BridgeLimits{}, actions);
        if (read == BridgeLine::Done) {
            return true;
        }
        if (read == BridgeLine::Malformed) {
            return Fail("the peer sent a line not of the protocol: \"" + text.substr(0, 200) +
                        "\"");
        }
    }
}

void ProcessPeer::Stop() {
    // Fail leaves m_running set, so a failed peer's process is still ended here; clearing it makes
    // a second Stop, as from the destructor, do nothing.
    if (m_running) {
        m_process.Quit();
        m_running = false;
    }
}

bool ProcessPeer::Fail(const std::string& error) {
    m_failed = true;
    m_error = error;
    if (m_onFailure) {
        m_onFailure(error);
    }
    return false;
}

} // namespace qvz
