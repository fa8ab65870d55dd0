// A whole 16 MiB install on the simulation host. Google Benchmark's CPU time covers the run;
// the counters split it into the virtual instrument's own work (its Receive calls, timed on
// the thread's CPU clock) and the rest: the installer with the host and ports it runs on.
#include "datafile/ContainerWriter.h"
#include "instrument/VirtualInstrument.h"
#include "testing/rig/InstallRig.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace qvz {
namespace {

constexpr size_t kImageBytes = 16u << 20;
constexpr double kMiB = 1024.0 * 1024.0;

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The data file of model NV10 with one 16 MiB entry sent in 64 KiB blocks.
std::filesystem::path WriteDataFile(bool compressed) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("qvz-install-bench-" + std::to_string(::getpid()) + (compressed ? "-z" : ""));
    std::filesystem::create_directories(dir);
    std::vector<uint8_t> image(kImageBytes);
    uint32_t x = 12345;
    for (size_t i = 0; i < image.size(); ++i) {
        // Runs of repeated bytes among noise, so that the compressed form is worth having.
        if (i % 64 < 40) {
            x = x * 1103515245u + 12345u;
        }
        image[i] = static_cast<uint8_t>(x >> 16);
    }
    std::vector<StoredEntry> entries;
    if (compressed) {
        entries.push_back({"image", MakeCompressedEntry("image", image.data(), image.size())});
    } else {
        entries.push_back({"image", image});
    }
    const std::string script = "SET_UPDATE_MODE_ON\r\nUP_BAUDRATE\r\nSET_UPDATE_DEVICE,1,MAIN\r\n"
                               "OPEN_DATA_FILE,0,image\r\nUPDATE_DEVICE,0,10000,0\r\n"
                               "RESET_BAUDRATE\r\nSET_UPDATE_MODE_OFF";
    const std::vector<uint8_t> file = BuildDataFile(script, entries);
    std::ofstream out(dir / "NV1X.qvz", std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    return dir;
}

void BM_Install16MiB(benchmark::State& state) {
    const bool compressed = state.range(0) != 0;
    const std::filesystem::path dir = WriteDataFile(compressed);
    double instrumentSeconds = 0;
    double runSeconds = 0;
    bool completed = true;
    for (auto _ : state) {
        state.PauseTiming();
        InstallRigOptions options;
        options.dir = dir;
        options.thinkMs = 0;
        std::string error;
        std::unique_ptr<InstallRig> rig = InstallRig::Create(options, error);
        VirtualInstrument& instrument = *rig->Instrument();
        rig->Ports().SetPeer([&](const uint8_t* bytes, size_t length, PeerLink& link) {
            const double start = ThreadCpuSeconds();
            if (std::optional<InstrumentReply> reply = instrument.Receive(bytes, length)) {
                link.Reply(reply->delayMs, std::move(reply->bytes));
            }
            instrumentSeconds += ThreadCpuSeconds() - start;
        });
        // The transcript is the harness's record, not the installer's work.
        rig->Ports().SetSendObserver({});
        rig->Ports().SetReceiveObserver({});
        // The callback gives the buffers back itself: on Windows the callback, and waking the
        // input's own thread from it, are the driver thread's work, which the simulation host runs
        // on the installer's thread and its CPU clock would count.
        rig->Ports().SetCallbackMayAddBuffer(true);
        state.ResumeTiming();

        const double start = ThreadCpuSeconds();
        completed = completed && rig->Run().outcome == RigOutcome::Completed;
        runSeconds += ThreadCpuSeconds() - start;

        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove_all(dir);
    if (!completed) {
        state.SkipWithError("the install did not complete");
        return;
    }
    const double mib =
        static_cast<double>(kImageBytes) / kMiB * static_cast<double>(state.iterations());
    state.counters["installer_ms_per_MiB"] = (runSeconds - instrumentSeconds) * 1e3 / mib;
    state.counters["instrument_ms_per_MiB"] = instrumentSeconds * 1e3 / mib;
    state.SetBytesProcessed(static_cast<int64_t>(kImageBytes) * state.iterations());
}

BENCHMARK(BM_Install16MiB)->ArgName("compressed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qvz

BENCHMARK_MAIN();
