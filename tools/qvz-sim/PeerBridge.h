#pragma once

#include "midi/virtual/VirtualMidi.h"
#include "tools/qvz-sim/PeerProcess.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qvz {

// The instrument as another process: each message the installer sends goes out as a SEND
// line, and the peer's REPLY, UNPLUG and REPLUG lines up to its DONE become scheduled
// deliveries and plug changes. The bridge waits for DONE before the installer goes on, so a
// run does not depend on the peer's speed.
class PeerBridge {
public:
    // `nowMs` gives the virtual time of a send; `onFailure` is called once when the peer
    // exits or breaks the protocol (nothing more goes to it afterwards).
    PeerBridge(std::function<uint64_t()> nowMs, std::function<void(const std::string&)> onFailure);
    ~PeerBridge();

    bool Start(const std::string& command, std::string& error);
    // The peer function for CVirtualMidi::SetPeer.
    void OnSend(const uint8_t* bytes, size_t length, PeerLink& link);
    // QUIT, and the peer's exit.
    void Stop();
    bool Failed() const { return m_failed; }

private:
    void Fail(const std::string& error);

    std::function<uint64_t()> m_nowMs;
    std::function<void(const std::string&)> m_onFailure;
    PeerProcess m_process;
    bool m_running = false;
    bool m_failed = false;
};

} // namespace qvz
