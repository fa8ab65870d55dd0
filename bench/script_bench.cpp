// Reading a script whose one line is nothing but commas: every comma is a step of its own, so a
// reader that looks at the rest of the line again at every step costs the square of its length;
// and a script of many lines the log names.
// A whole run on the simulation host (notices, Model request, data file, the script, the end);
// the script's steps are all but the whole of its time.
#include "datafile/ContainerWriter.h"
#include "testing/files/WorkFolder.h"
#include "testing/rig/InstallRig.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace qvz {
namespace {

bool WriteScriptFile(const std::filesystem::path& dir, const std::string& script) {
    const std::vector<uint8_t> file = BuildDataFile(script, {});
    std::ofstream out(dir / "NV1X.qvz", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    return !file.empty() && static_cast<bool>(out);
}

void RunScript(benchmark::State& state, const std::string& script) {
    const WorkFolder dir({}, "qvz-bench");
    if (dir.Path().empty() || !WriteScriptFile(dir.Path(), script)) {
        state.SkipWithError("cannot write the data file");
        return;
    }
    for (auto _ : state) {
        InstallRigOptions options;
        options.dir = dir.Path();
        options.thinkMs = 0;
        options.recordProgress = false; // a bar event per token would measure the transcript
        std::string error;
        std::unique_ptr<InstallRig> rig = InstallRig::Create(options, error);
        if (!rig) {
            state.SkipWithError(error.c_str());
            return;
        }
        if (rig->Run().outcome != RigOutcome::Completed) {
            state.SkipWithError("the run did not complete");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(script.size()));
}

void BM_CommaLine(benchmark::State& state) {
    RunScript(state, std::string(static_cast<size_t>(state.range(0)), ','));
}

// CRs in front of a command byte: every CR ends a token and passes the byte behind it, and
// every step must find the line's first byte behind the CRs still to come.
void BM_CarriageReturnsThenAComma(benchmark::State& state) {
    RunScript(state, std::string(static_cast<size_t>(state.range(0)), '\r') + ",IF");
}

// Transfer lines on a slot that holds nothing: each is skipped, and the log names its line;
// a line number counted from the script's start every time costs the square of the lines.
void BM_EmptySlotLines(benchmark::State& state) {
    std::string script;
    while (script.size() < static_cast<size_t>(state.range(0))) {
        script += "UPDATE_BLOCK,0,0,5,0\r\n";
    }
    RunScript(state, script + "; the last line's end is not the script's\r\n");
}

BENCHMARK(BM_CommaLine)
    ->ArgName("commas")
    ->Arg(16 << 10)
    ->Arg(64 << 10)
    ->Arg(160 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CarriageReturnsThenAComma)
    ->ArgName("crs")
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptySlotLines)
    ->ArgName("bytes")
    ->Arg(16 << 10)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qvz

BENCHMARK_MAIN();
