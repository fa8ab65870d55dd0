// Arbitrary install script text inside a valid data file, the whole program run against the
// virtual instrument on the simulation host: start-up, the four notices, the window's opening,
// its teardown and the install log (one file for the process, full from the start, every run
// appended to it and its oldest runs dropped to make room) included, for depth beside fuzz_script,
// which starts at the install and writes no log. Checked: no read or write outside a buffer, the
// run ends, nothing goes out after its ending but what the installer is meant to send, and every
// message sent is one SysEx message.
#include "fuzz/FuzzInstall.h"

#include "log/LogFile.h"
#include "log/LogRuns.h"
#include "testing/rig/InstallRig.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// At least `bytes` of lines as no run of this program writes them: an older program's run with
// no tag, a line whose run's header is gone, a tag with a letter that is no hex digit, one
// too short.
std::string ForeignLines(uint64_t bytes) {
    std::string lines = "=== QVZ Installer 0.9, run started 2000-01-01 00:00:00 ===\n";
    while (lines.size() < bytes) {
        lines += "  0.000 a line of a run that tagged none\n";
    }
    return lines +
           "[0123abcd] a line whose run's header is gone\n[0123abcx] a damaged tag\n[0123]\n";
}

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
// by dropping the oldest runs, and holding what a log of some age does. First, past its cap,
// what no run of this program wrote (an older program's untagged run, a line whose run's header
// is gone, damaged tags), which a run of a script that floods the log drops (a line for each
// of its 7,000 MODEL_NAME lines, past a run's share of the log); then, in its place, short
// ended runs up to the cap, an untagged one among them, the last cut short in the middle of a
// line, so that the first run's header makes room. Once for the process.
void FillTheLog() {
    static const bool filled = [] {
        const std::filesystem::path& path = qvz::fuzz::ProcessLogPath();
        std::ofstream(path, std::ios::binary | std::ios::app)
            << ForeignLines(qvz::LogFile::kCapBytes + 64 * 1024);
        std::string flood;
        while (flood.size() < 100000) {
            flood += "MODEL_NAME,X\r\n";
        }
        flood += "; end\r\n";
        RunScript(reinterpret_cast<const uint8_t*>(flood.data()), flood.size());
        std::ofstream log(path, std::ios::binary | std::ios::trunc);
        const std::string cut = " a run that stopped in";
        uint64_t size = 0;
        uint32_t tag = 0x10000000;
        for (; size + qvz::RunTagText(tag).size() + cut.size() + 40 < qvz::LogFile::kCapBytes;
             ++tag) {
            const std::string run =
                tag % 64 == 8 ? ForeignLines(512)
                              : "=== " + qvz::RunTagText(tag) +
                                    " QVZ Installer, run started 2000-01-01 00:00:00 ===\n" +
                                    qvz::RunTagText(tag) + "   0.000 an ended run\n";
            log << run;
            size += run.size();
        }
        log << qvz::RunTagText(tag) << cut;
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
