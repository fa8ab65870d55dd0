// Arbitrary install script text inside a valid data file, run from the start of the install
// against the strict virtual instrument (quiet after its first requests), the window opened
// once before the runs: the data file's reading, the interpreter, the slots, the block
// transfer and the area checks, with every request and reply going through the real ports and
// their controller. Checked: no read or write outside a buffer, the run ends, nothing goes out
// after its ending but what the installer is meant to send, and every message sent is one
// SysEx message.
#include "fuzz/FuzzInstall.h"
#include "testing/rig/OpenedInstaller.h"

#include <string>

qvz::fuzz::Seeds qvz::fuzz::MakeSeeds() {
    return ScriptSeeds();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) {
        return 0; // a script's size only lengthens the run, it reaches nothing new
    }
    static auto* opened = new qvz::OpenedInstaller(); // for the whole process
    qvz::fuzz::QuietingInstrument peer;
    qvz::OpenedRunOptions options;
    options.files =
        qvz::fuzz::SmallDataFolder(std::string(reinterpret_cast<const char*>(data), size));
    options.peer = &peer;
    const std::unique_ptr<qvz::SimHost> run = opened->Run(options);
    qvz::fuzz::CheckInstall(run->Events());
    return 0;
}
