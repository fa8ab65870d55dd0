#pragma once

#include "midi/virtual/Peer.h"
#include "testing/peer/LineProcess.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qvz {

// The instrument as another process, spoken to in the bridge's lines: each message goes out as
// a SEND line, and the peer's lines up to its DONE become the actions. Each message waits for
// DONE, so a run does not depend on the peer's speed; an answer past the bridge's bounds, or a
// wait past the run's real-time limit, is a failure of the peer.
class ProcessPeer : public IPeer {
public:
    // `onFailure` is called once when the peer exits or breaks the protocol; nothing more goes
    // to it afterwards.
    explicit ProcessPeer(std::function<void(const std::string&)> onFailure = {});
    ~ProcessPeer() override;

    bool Start(const std::string& command, std::string& error);
    // No wait for the peer goes past this moment (the run's real-time limit).
    void SetDeadline(LineProcess::Clock::time_point deadline, uint32_t limitSeconds);
    bool OnMessage(const uint8_t* bytes, size_t length, uint64_t nowMs,
                   std::vector<PeerAction>& actions) override;
    // QUIT, and the peer's exit.
    void Stop();
    bool Failed() const { return m_failed; }
    const std::string& Error() const { return m_error; }

private:
    bool Fail(const std::string& error);

    std::function<void(const std::string&)> m_onFailure;
    LineProcess m_process;
    bool m_running = false;
    bool m_failed = false;
    std::string m_error;
};

} // namespace qvz
