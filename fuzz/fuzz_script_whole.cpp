// Arbitrary install script text inside a valid data file, the whole program run against the
// virtual instrument on the simulation host: start-up, the four notices, the window's opening,
// its teardown and the install log (one file for the process, full from the start, every run
// appended to it and its oldest runs dropped to make room) included, for depth beside fuzz_script,
// which starts at the install and writes no log. Checked: no read or write outside a buffer, the
// run ends, nothing goes out after its ending but what the installer is meant to send, and every
// message sent is one SysEx message.
#include "fuzz/FuzzInstall.h"

#include "testing/rig/InstallRig.h"

#include <string>
#include <vector>

namespace {

std::vector<qvz::SimEvent> RunScript(const uint8_t* data, size_t size) {
    qvz::fuzz::QuietingInstrument peer;
    qvz::InstallRigOptions options;
    options.peer = &peer;
    options.logPath = qvz::fuzz::ProcessLogPath();
    options.files =
        qvz::fuzz::SmallDataFolder(std::string(reinterpret_cast<const char*>(data), size));
    options.thinkMs = 10;
    options.idleSeconds = 30; // a small idle limit keeps every input fast
    options.maxSeconds = 36000;
    std::string error;
    std::unique_ptr<qvz::InstallRig> rig = qvz::InstallRig::Create(options, error);
    // No return thread: the run is one thread's, and a finding replays as it came.
    rig->Ports().SetCallbackMayAddBuffer(true);
    rig->Run();
    return rig->Transcript();
}

// The log as a machine's is after many installs: full, so that every run's lines make room
// by dropping the oldest runs. Two runs of a script that floods it (a line for each of its
// 7,000 MODEL_NAME lines, past a run's share of the log) fill it, once for the process.
void FillTheLog() {
    static const bool filled = [] {
        std::string flood;
        while (flood.size() < 100000) {
            flood += "MODEL_NAME,X\r\n";
        }
        flood += "; end\r\n";
        for (int run = 0; run < 2; ++run) {
            RunScript(reinterpret_cast<const uint8_t*>(flood.data()), flood.size());
        }
        return true;
    }();
    (void)filled;
}

} // namespace

qvz::fuzz::Seeds qvz::fuzz::MakeSeeds() {
    return qvz::fuzz::ScriptSeeds();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) {
        return 0; // a script's size only lengthens the run, it reaches nothing new
    }
    FillTheLog();
    const std::vector<qvz::SimEvent> transcript = RunScript(data, size);
    qvz::fuzz::CheckInstall(transcript);
    return 0;
}
