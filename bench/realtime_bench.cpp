// A whole install in real time: the terminal host with its output to /dev/null and no one at
// the keyboard, the virtual ports on their driver thread, and a VirtualInstrument that models
// the wire at the rate of the Windows USB-MIDI class driver for long SysEx and a flash write
// time per block. Its floor is the same install on the simulation host with the same
// instrument timing: there the pauses, timers and the instrument's model add up on the virtual
// clock, and the run's virtual end time is exactly what the real run cannot undercut.
#include "bench/install_file.h"
#include "instrument/VirtualInstrument.h"
#include "testing/rig/InstallRig.h"
#include "testing/samples/SampleData.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace qvz {
namespace {

constexpr uint32_t kWireBytesPerSecond = 75 * 1024;
constexpr uint32_t kFlashWriteMs = 20;
constexpr uint32_t kSampleEntryKiB = 16;
constexpr double kTargetRatio = 1.02;

InstrumentTiming Timing() {
    InstrumentTiming timing;
    timing.wireBytesPerSecond = kWireBytesPerSecond;
    timing.flashWriteMs = kFlashWriteMs;
    return timing;
}

// The output port's own wire time per byte, as the driver would take it.
uint32_t OutByteTimeUs() {
    return std::max<uint32_t>(1000000 / kWireBytesPerSecond, 1);
}

// The sample data file of model NV10 in `dir`; its keyword, or nothing.
std::optional<std::string> WriteSample(const BenchDir& dir) {
    SampleOptions options;
    options.entryKiB = kSampleEntryKiB;
    const SampleFile sample = MakeSample("NV1X.qvz", options);
    const std::vector<uint8_t> bytes = PackSample(sample);
    std::ofstream out(dir.Path() / sample.fileName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        return std::nullopt;
    }
    return sample.keyword;
}

struct Floor {
    uint64_t ms = 0; // 0: the install did not complete
    size_t requests = 0;
    size_t sentBytes = 0;
};

// The floor: the virtual end time of the same install on the simulation host, with what went
// over the wire.
Floor FloorOf(const BenchDir& dir, const std::string& keyword) {
    InstallRigOptions options;
    options.dir = dir.Path();
    options.thinkMs = 0; // the boxes are answered at once, as the end of input answers them
    std::string error;
    std::unique_ptr<InstallRig> rig = InstallRig::Create(options, error);
    Floor floor;
    if (!rig) {
        return floor;
    }
    rig->Instrument()->SetTiming(Timing());
    rig->Instrument()->SetExpectedKeyword(keyword);
    rig->Ports().SetOutByteTimeUs(OutByteTimeUs());
    if (rig->Run().outcome != RigOutcome::Completed || rig->Transcript().empty()) {
        return floor;
    }
    for (const SimEvent& e : rig->Transcript()) {
        if (e.kind == SimEventKind::Send) {
            ++floor.requests;
            floor.sentBytes += e.bytes.size();
        }
    }
    floor.ms = rig->Transcript().back().t;
    return floor;
}

// The wall time of the real-time install in milliseconds; negative when it did not complete.
double RealTimeMs(const BenchDir& dir, const std::string& keyword) {
    const int noInput = open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::ofstream noOutput("/dev/null");
    InstallRigOptions options;
    options.host = RigHost::Terminal;
    options.dir = dir.Path();
    options.timing = Timing();
    options.keyword = keyword;
    options.outByteTimeUs = OutByteTimeUs();
    options.languageId = 1033;
    options.terminal.inputFd = noInput;
    options.terminal.inputIsTerminal = false;
    options.terminal.output = &noOutput;
    options.terminal.ansi = false;
    options.terminal.columns = 80;
    options.terminal.guardDir = dir.Path(); // not the guard of an installer or demo meanwhile
    options.terminal.catchInterrupt = false;

    double wallMs = -1;
    std::string error;
    if (std::unique_ptr<InstallRig> rig = InstallRig::Create(options, error)) {
        const auto start = std::chrono::steady_clock::now();
        const RigResult result = rig->Run();
        const auto end = std::chrono::steady_clock::now();
        if (result.ranDialog && result.outcome == RigOutcome::Completed) {
            wallMs = std::chrono::duration<double, std::milli>(end - start).count();
        }
    }
    if (noInput >= 0) {
        close(noInput);
    }
    return wallMs;
}

void BM_RealTimeAgainstFloor(benchmark::State& state) {
    BenchDir dir;
    const std::optional<std::string> keyword = dir.Path().empty() ? std::nullopt : WriteSample(dir);
    if (!keyword) {
        state.SkipWithError("cannot write the sample data file");
        return;
    }
    const Floor floor = FloorOf(dir, *keyword);
    if (floor.ms == 0) {
        state.SkipWithError("the install did not complete on the simulation host");
        return;
    }
    double wallMs = 0;
    for (auto _ : state) {
        const double ms = RealTimeMs(dir, *keyword);
        if (ms < 0) {
            state.SkipWithError("the install did not complete in real time");
            return;
        }
        state.SetIterationTime(ms / 1e3);
        wallMs += ms;
    }
    wallMs /= static_cast<double>(state.iterations());
    state.counters["wall_ms"] = wallMs;
    state.counters["floor_ms"] = static_cast<double>(floor.ms);
    state.counters["ratio"] = wallMs / static_cast<double>(floor.ms);
    state.counters["requests"] = static_cast<double>(floor.requests);
    state.counters["sent_KiB"] = static_cast<double>(floor.sentBytes) / 1024.0;
    state.counters["target"] = kTargetRatio;
}

BENCHMARK(BM_RealTimeAgainstFloor)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);

} // namespace
} // namespace qvz

BENCHMARK_MAIN();
