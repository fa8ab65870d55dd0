// Arbitrary install script text inside a valid data file, the whole program run against the
// virtual instrument on the simulation host: start-up, the four notices, the window's opening,
// its teardown and the install log (one file for the process, every run appended to it, its
// oldest runs dropped at the cap) included, for depth beside fuzz_script, which starts at the
// install and writes no log. Checked: no read or write outside a buffer, the run ends, nothing
// goes out after its ending but what the installer is meant to send, and every message sent is
// one SysEx message.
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
    rig->Run();
    return rig->Transcript();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    qvz::fuzz::WriteSeedsIfAsked(qvz::fuzz::ScriptSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) {
        return 0; // a script's size only lengthens the run, it reaches nothing new
    }
    const std::vector<qvz::SimEvent> transcript = RunScript(data, size);
    qvz::fuzz::CheckInstall(transcript);
    return 0;
}
