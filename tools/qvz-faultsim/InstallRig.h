#pragma once

#include "host/sim/SimHost.h"
#include "midi/virtual/VirtualMidi.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace qvz {

struct InstallRigOptions {
    std::filesystem::path dir = ".";
    uint16_t languageId = 1033;
    uint32_t thinkMs = 1000;
    uint32_t idleSeconds = 300;
    uint32_t maxSeconds = 36000;
};

// One run of the real installer on the simulation host behind the virtual ports, with a peer
// of the caller's making in place of the instrument. The peer, and whatever it holds, must
// outlive Run().
class InstallRig {
public:
    explicit InstallRig(const InstallRigOptions& options);
    InstallRig(const InstallRig&) = delete;
    InstallRig& operator=(const InstallRig&) = delete;

    SimHost& Host() { return m_host; }
    CVirtualMidi& Ports() { return m_ports; }
    void SetPeer(VirtualPeer peer) { m_ports.SetPeer(std::move(peer)); }

    // The application from start to end, once.
    void Run();

    const std::vector<SimEvent>& Transcript() const { return m_host.Events(); }

private:
    SimHost m_host;
    CVirtualMidi m_ports;
};

} // namespace qvz
