#pragma once

// An installer window opened once for many runs: its four notices answered, its work buffers
// allocated and its ports opened before the first run, as the window's opening leaves them.
// Each run is then one install from EV_START on a fresh dialog, simulation host and device
// side, the same as the whole program's run past its opening: a fuzz target spends its time
// where its input begins to matter, not on the megabytes of buffers and ports every opening
// allocates.
//
// The ports let the input callback give buffers back itself (the return thread of a platform
// that forbids it takes no part), so that every run is one thread's.
//
// What the opening made is handed to each run's dialog and taken back at its end: the reply
// and area buffers zeroed again; what the device side still had on its way delivered on the
// run's own clock and dropped with whatever else waits in the input. Ports an unplug left gone
// are closed and opened again for the next run, as a reconnect opens them.

#include "host/sim/SimHost.h"
#include "midi/virtual/Peer.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace qvz {

class CMidiCtrl;
class CVirtualMidi;

// The simulation host's person and limits as the fuzz targets want them: a small idle limit
// keeps every run short.
struct OpenedRunOptions {
    std::shared_ptr<const SimFiles> files; // the working directory
    IPeer* peer = nullptr;                 // the device side of this run; must outlive it
    uint32_t thinkMs = 10;
    uint32_t idleSeconds = 30;
    uint32_t maxSeconds = 36000;
    // The ports put every delivery into the buffers as it is, not as a driver splits SysEx
    // from other messages: arbitrary bytes reach the installer's reply intake.
    bool rawInput = false;
    // How the run's install log is opened; none: no log.
    std::function<std::unique_ptr<ILogStore>()> openLog;
};

class OpenedInstaller {
public:
    // Longer than any delay a peer may give an action (the bridge lines' longest is 300 s).
    static constexpr uint32_t kLongestDelayMs = 301000;

    OpenedInstaller();
    ~OpenedInstaller();
    OpenedInstaller(const OpenedInstaller&) = delete;
    OpenedInstaller& operator=(const OpenedInstaller&) = delete;

    // One install from EV_START to the dialog's end. The host holds the run's transcript.
    std::unique_ptr<SimHost> Run(const OpenedRunOptions& options);

private:
    class RunHost;
    class Window;
    void OpenPorts();

    FunctionPeer m_nobody{nullptr};
    std::unique_ptr<RunHost> m_runHost;
    std::unique_ptr<CVirtualMidi> m_ports;
    std::unique_ptr<CMidiCtrl> m_ctrl; // null while a run holds it
    std::unique_ptr<uint8_t[]> m_replyBuffer;
    std::unique_ptr<uint8_t[]> m_areaBuffer;
    std::unique_ptr<uint8_t[]> m_packetBuffer;
};

} // namespace qvz
