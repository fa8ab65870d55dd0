/*
 * Carries a message to a peer in another process and brings back its answer as actions. OnMessage
 * writes one line, then blocks while the answer is read through the same process. The first error
 * sets a lasting failed state, after which messages are refused without touching the process.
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
    const BridgeLineSource readLine = [this](std::string& line, std::string& why) {
        return m_process.ReadLine(line, why);
    };
    return ReadBridgeAnswer(readLine, actions, error) || Fail(error);
}

void ProcessPeer::SetDeadline(LineProcess::Clock::time_point deadline, uint32_t limitSeconds) {
    m_process.SetDeadline(deadline, limitSeconds);
}

void ProcessPeer::Stop() {
    // A failure leaves m_running set, so a failed peer's process is still ended here; a second
    // call does nothing.
    if (m_running) {
        m_process.Quit(!m_failed); // a peer that broke the protocol gets no grace
        m_running = false;
    }
}

// Returns false so that callers can return its result directly.
bool ProcessPeer::Fail(const std::string& error) {
    m_failed = true;
    m_error = error;
    if (m_onFailure) {
        m_onFailure(error);
    }
    return false;
}

} // namespace qvz
