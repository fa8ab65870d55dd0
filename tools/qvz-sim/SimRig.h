#pragma once

#include "host/sim/SimHost.h"
#include "instrument/VirtualInstrument.h"
#include "midi/virtual/InstrumentPeer.h"
#include "midi/virtual/VirtualMidi.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvz {

class PeerBridge;

struct SimRigOptions {
    std::filesystem::path dir = ".";
    // Empty: the builtin instrument; otherwise the shell command of an external peer.
    std::string peerCommand;
    // The builtin instrument's model code and fault plan.
    std::string model = "NV10";
    std::string faults;
    std::vector<int> answers; // kIdOk / kIdCancel per message box
    uint32_t thinkMs = 1000;
    uint16_t languageId = 1033;
    StartPorts ports = StartPorts::Both;
    uint32_t idleSeconds = 300;
    uint32_t maxSeconds = 7200;
    // Shared with other rigs to meet their instance guard; null: a machine of its own.
    std::shared_ptr<SimMachine> machine;
    // False: no status and bar events in the transcript (measurements only).
    bool recordProgress = true;
};

enum class RigOutcome : uint8_t {
    Completed,  // the completion message was shown
    Ended,      // the run ended otherwise
    PeerFailed, // the external peer could not be started, exited or broke the protocol
};

struct RigResult {
    RigOutcome outcome = RigOutcome::Ended;
    std::string error; // for PeerFailed
    int ExitStatus() const;
};

// One run of the real installer on the simulation host, with the virtual ports and an
// instrument behind them: the harness's core, also used by the end-to-end tests.
class SimRig {
public:
    // Null with `error` when the options cannot be used (a fault plan that does not parse).
    static std::unique_ptr<SimRig> Create(SimRigOptions options, std::string& error);
    ~SimRig();
    SimRig(const SimRig&) = delete;
    SimRig& operator=(const SimRig&) = delete;

    // Runs CInstallerApp::InitInstance to its end, once; later calls give the same result.
    RigResult Run();

    SimHost& Host() { return m_host; }
    CVirtualMidi& Ports() { return m_ports; }
    // The builtin instrument; null with an external peer.
    VirtualInstrument* Instrument() { return m_instrument.get(); }
    const std::vector<SimEvent>& Transcript() const { return m_host.Events(); }
    const SimRigOptions& Options() const { return m_options; }

private:
    explicit SimRig(SimRigOptions options);
    bool Prepare(std::string& error);
    void Wire();
    RigResult RunOnce();

    SimRigOptions m_options;
    SimHost m_host;
    // Whatever the ports call into is declared before them, so that it outlives them.
    std::unique_ptr<VirtualInstrument> m_instrument;
    std::unique_ptr<InstrumentPeer> m_instrumentPeer;
    std::unique_ptr<PeerBridge> m_bridge;
    CVirtualMidi m_ports;
    std::string m_peerError;
    std::optional<RigResult> m_result;
};

// Whether the transcript shows the completion message, in either language.
bool ShowsCompletion(const std::vector<SimEvent>& transcript);

} // namespace qvz
