#pragma once

#include "host/sim/SimHost.h"
#include "host/terminal/TerminalHost.h"
#include "instrument/VirtualInstrument.h"
#include "midi/virtual/Peer.h"
#include "midi/virtual/VirtualMidi.h"
#include "testing/rig/Intake.h"
#include "testing/samples/SampleData.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvz {

class CDriverThread;
class InstrumentPeer;
class ProcessPeer;

enum class RigHost : uint8_t {
    Simulation, // virtual clock, scripted person, transcript
    Terminal,   // real time in this terminal, the ports on a driver thread of their own
};

struct InstallRigOptions {
    RigHost host = RigHost::Simulation;
    std::filesystem::path dir = ".";
    // Written into `dir` before the run when set; it must outlive Create.
    const SampleFile* sample = nullptr;
    // The simulation host's working directory in memory, in place of `dir`'s files.
    std::shared_ptr<const SimFiles> files;

    // The device side, the first that is given: a peer of the caller's own (which must outlive
    // the rig), the shell command of a peer in another process, or the builtin instrument.
    IPeer* peer = nullptr;
    std::string peerCommand;
    // The builtin instrument: its model code, fault plan, pace and the one keyword it takes
    // (empty: any).
    std::string model = "NV10";
    std::string faults;
    InstrumentTiming timing;
    std::string keyword;

    StartPorts ports = StartPorts::Both;
    uint32_t outByteTimeUs = 0; // the output port's time per byte; 0: done at once
    // A misbehaving driver: the device's bytes go into the input buffers as they arrive, not
    // cut as a port cuts them (SysEx in buffers, short messages apart).
    bool rawInput = false;
    // The driver's habits (DriverHabits.h); the builtin instrument then answers after their
    // reply delay. Unset: the plain driver.
    std::optional<DriverHabits> habits;

    // Unset: 1033 on the simulation host, the locale's on the terminal.
    std::optional<uint16_t> languageId;
    // The simulation host's person and limits.
    std::vector<int> answers; // kIdOk / kIdCancel per message box
    uint32_t thinkMs = 1000;
    uint32_t idleSeconds = 300;
    uint32_t maxSeconds = 7200;
    // Real seconds the whole run may take, waits for an external peer included; 0: no limit.
    uint32_t maxRealSeconds = 0;
    // Shared with other rigs to meet their instance guard; null: a machine of its own.
    std::shared_ptr<SimMachine> machine;
    // False: no status and bar events in the transcript, and no marks (measurements only).
    bool recordProgress = true;
    // The simulation host's person tries to close the window at these virtual times.
    std::vector<uint32_t> closeAtMs;
    // The simulation host's install log; empty: none. (The terminal host's is in `terminal`.)
    std::filesystem::path logPath;
    // When set, the simulation host hands each event of the transcript here as the run goes
    // and keeps none (Transcript() is then empty, and there are no marks): a run of any
    // length in bounded memory.
    std::function<void(const SimEvent&)> transcriptSink;

    // The terminal host; its working directory and language come from the fields above.
    TerminalHostConfig terminal;
};

enum class RigOutcome : uint8_t {
    Completed,  // the completion message was shown
    Ended,      // the run ended otherwise
    PeerFailed, // the external peer could not be started, exited or broke the protocol
};

struct RigResult {
    RigOutcome outcome = RigOutcome::Ended;
    std::string error;          // for PeerFailed
    bool ranDialog = true;      // false: another copy held the instance guard
    bool realTimeLimit = false; // the simulation host stopped the run at maxRealSeconds
    std::string logProblem;     // why the simulation host's log could not be used
    // The installer's own exit status (how its window ended), as the Windows program's.
    int installerStatus = 0;
    // qvz-sim's: 0 completed, 1 ended otherwise, 2 a peer failure.
    int ExitStatus() const;
};

// One run of the real installer behind the virtual ports, on the simulation or the terminal
// host, with the device side the options choose: what the harness, the fault simulation, the
// demo, the end-to-end tests, the fuzz targets and the benchmarks all run.
class InstallRig {
public:
    // Null with `error` when the options cannot be used (a fault plan that does not parse, a
    // data file that cannot be written).
    static std::unique_ptr<InstallRig> Create(InstallRigOptions options, std::string& error);
    ~InstallRig();
    InstallRig(const InstallRig&) = delete;
    InstallRig& operator=(const InstallRig&) = delete;

    // Runs CInstallerApp::InitInstance to its end, once; later calls give the same result.
    RigResult Run();

    // The simulation host (Simulation rigs only).
    SimHost& Sim() { return *m_sim; }
    // The terminal host (Terminal rigs only).
    TerminalHost& Terminal() { return *m_terminal; }
    CVirtualMidi& Ports() { return *m_ports; }
    // The builtin instrument; null with another peer.
    VirtualInstrument* Instrument() { return m_instrument.get(); }
    // What the simulation host recorded; empty on the terminal, and with a transcript sink.
    const std::vector<SimEvent>& Transcript() const;
    // Where in the transcript the installer read its input and handled replies (ReadIntake).
    const std::vector<LoopMark>& Marks() const { return m_marks; }
    const InstallRigOptions& Options() const { return m_options; }
    // The size of the data file written from `sample`; 0 when none was.
    size_t DataFileBytes() const { return m_dataFileBytes; }

private:
    explicit InstallRig(InstallRigOptions options);
    bool Prepare(std::string& error);
    RigResult RunOnce();
    bool CompletionShown() const;

    InstallRigOptions m_options;
    std::unique_ptr<SimHost> m_sim;
    std::unique_ptr<TerminalHost> m_terminal;
    std::unique_ptr<CDriverThread> m_driver;
    // Whatever the ports call into is declared before them, so that it outlives them.
    std::unique_ptr<VirtualInstrument> m_instrument;
    std::unique_ptr<InstrumentPeer> m_instrumentPeer;
    std::unique_ptr<ProcessPeer> m_processPeer;
    std::unique_ptr<CVirtualMidi> m_ports;
    size_t m_dataFileBytes = 0;
    std::string m_logProblem;
    std::vector<LoopMark> m_marks;
    bool m_completionPassedOn = false; // the sink was handed the completion message
    std::optional<RigResult> m_result;
};

// Whether the transcript shows the completion message, in either language.
bool ShowsCompletion(const std::vector<SimEvent>& transcript);

} // namespace qvz
