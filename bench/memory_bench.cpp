// Peak resident memory of a whole install of a 64 MiB data file on the simulation host, each
// install in a process of its own (this program started again as a child), against what the
// install has to hold: the data file image and the slot buffer its script loads. The peer
// acknowledges at once and stores nothing, so the instrument's memory does not count. And the
// same install by qvz-sim as a person runs it, the builtin instrument storing what it is sent
// and every event of the transcript written out, against the image, the slot buffer and the
// instrument's memory.
#include "testing/peer/AckPeer.h"
#include "bench/install_file.h"
#include "datafile/ContainerWriter.h"
#include "testing/rig/InstallRig.h"
#include "testing/samples/SampleData.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qvz {
namespace {

constexpr size_t kImageBytes = 64u << 20;
constexpr uint32_t kBlockBytes = 0x10000;
constexpr double kTargetOverMiB = 4.0;

constexpr const char* kInstallChild = "--install-child";
constexpr const char* kIdleChild = "--idle-child";
constexpr const char* kWriteChild = "--write-child";
constexpr const char* kWriteSlotsChild = "--write-slots-child";

// One compressed entry of 16 MiB opened into all 50 slots, then sent whole from the last.
constexpr size_t kSharedEntryBytes = 16u << 20;

// In a child too, so that this process never holds the 64 MiB: a child started by it begins
// with this process's peak as its own.
int RunWriteChild(const char* dir) {
    return WriteInstallFile(dir, MakeFirmware(11, kImageBytes), kBlockBytes) != 0 ? 0 : 1;
}

int RunWriteSlotsChild(const char* dir) {
    const std::vector<uint8_t> image = MakeFirmware(12, kSharedEntryBytes);
    std::string script = "SET_UPDATE_MODE_ON\r\nUP_BAUDRATE\r\nSET_UPDATE_DEVICE,1,MAIN\r\n";
    for (int slot = 0; slot < 50; ++slot) {
        char line[48];
        std::snprintf(line, sizeof line, "OPEN_DATA_FILE,%X,image\r\n", slot);
        script += line;
    }
    script += "UPDATE_DEVICE,0,10000,31\r\nRESET_BAUDRATE\r\nSET_UPDATE_MODE_OFF";
    const std::vector<uint8_t> file = BuildDataFile(
        script, {{"image", MakeCompressedEntry("image", image.data(), image.size())}});
    std::ofstream out(std::filesystem::path(dir) / "NV1X.qvz", std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    return !file.empty() && out ? 0 : 1;
}

// In the child: one install from `dir`. The exit status tells whether it completed.
int RunInstallChild(const char* dir) {
    InstallRigOptions options;
    options.dir = dir;
    options.thinkMs = 0;
    options.recordProgress = false; // the transcript is the harness's, not the installer's
    std::string error;
    std::unique_ptr<InstallRig> rig = InstallRig::Create(options, error);
    if (!rig) {
        return 2;
    }
    rig->Ports().SetPeer(MakeAckPeer());
    // The wire's transcript is the harness's record, not the installer's memory.
    rig->Ports().SetSendObserver({});
    rig->Ports().SetReceiveObserver({});
    return rig->Run().outcome == RigOutcome::Completed ? 0 : 1;
}

// The peak resident KiB of this process's own memory image (since its exec), or -1.
long OwnPeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

struct ChildPeak {
    bool ok = false;
    long maxRssKiB = 0; // getrusage's, as wait4 gives it
    long ownKiB = 0;    // what the child printed: its VmHWM
};

// Starts `program` with `args` and its standard output on a pipe; `ownKiB` is what it printed.
ChildPeak RunProgram(const std::string& program, std::vector<std::string> args) {
    ChildPeak result;
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return result;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, fds[1], 1);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    close(fds[1]);
    std::string out;
    char buffer[256];
    ssize_t got = 0;
    while (spawned == 0 && (got = read(fds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    if (spawned != 0) {
        return result;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return result;
    }
    result.maxRssKiB = usage.ru_maxrss;
    result.ownKiB = std::strtol(out.c_str(), nullptr, 10);
    result.ok = true;
    return result;
}

// Starts this program again with `args`; the child prints its own peak.
ChildPeak RunChild(std::vector<std::string> args) {
    ChildPeak result = RunProgram("/proc/self/exe", std::move(args));
    result.ok = result.ok && result.ownKiB > 0;
    return result;
}

double MiB(double kib) {
    return kib / 1024.0;
}

// The size of the data file a child process writes into `dir`; 0 when it wrote none.
uint64_t WrittenFileBytes(const BenchDir& dir, const char* child) {
    if (dir.Path().empty() || !RunChild({child, dir.Path().string()}).ok) {
        return 0;
    }
    std::error_code ec;
    const uint64_t bytes = std::filesystem::file_size(dir.Path() / "NV1X.qvz", ec);
    return ec ? 0 : bytes;
}

void BM_PeakMemory64MiB(benchmark::State& state) {
    BenchDir dir;
    const uint64_t fileBytes = WrittenFileBytes(dir, kWriteChild);
    if (fileBytes == 0) {
        state.SkipWithError("cannot write the data file");
        return;
    }
    ChildPeak install;
    ChildPeak idle;
    for (auto _ : state) {
        install = RunChild({kInstallChild, dir.Path().string()});
        idle = RunChild({kIdleChild});
    }
    if (!install.ok || !idle.ok) {
        state.SkipWithError("the install did not complete in its process");
        return;
    }
    const double heldMiB = MiB(static_cast<double>(fileBytes + kImageBytes) / 1024.0);
    const double peakMiB = MiB(static_cast<double>(install.maxRssKiB));
    const double idleMiB = MiB(static_cast<double>(idle.ownKiB));
    state.counters["peak_MiB"] = peakMiB;
    state.counters["held_MiB"] = heldMiB; // the file image and the slot buffer
    state.counters["over_MiB"] = peakMiB - heldMiB;
    // The same program doing nothing: the runtime's own pages, part of every peak.
    state.counters["idle_MiB"] = idleMiB;
    state.counters["over_idle_MiB"] = peakMiB - heldMiB - idleMiB;
    state.counters["target_over_MiB"] = kTargetOverMiB;
}

BENCHMARK(BM_PeakMemory64MiB)->Unit(benchmark::kMillisecond)->Iterations(1);

// An entry opened into every slot costs one buffer: the peak against the image and that one
// buffer, and what fifty copies of it would have taken.
void BM_PeakMemory50Slots(benchmark::State& state) {
    BenchDir dir;
    const uint64_t fileBytes = WrittenFileBytes(dir, kWriteSlotsChild);
    if (fileBytes == 0) {
        state.SkipWithError("cannot write the data file");
        return;
    }
    ChildPeak install;
    for (auto _ : state) {
        install = RunChild({kInstallChild, dir.Path().string()});
    }
    if (!install.ok) {
        state.SkipWithError("the install did not complete in its process");
        return;
    }
    const double heldMiB = MiB(static_cast<double>(fileBytes + kSharedEntryBytes) / 1024.0);
    const double peakMiB = MiB(static_cast<double>(install.maxRssKiB));
    state.counters["file_MiB"] = MiB(static_cast<double>(fileBytes) / 1024.0);
    state.counters["peak_MiB"] = peakMiB;
    state.counters["held_MiB"] = heldMiB;
    state.counters["over_MiB"] = peakMiB - heldMiB;
    state.counters["fifty_copies_MiB"] = MiB(50.0 * kSharedEntryBytes / 1024.0);
}

BENCHMARK(BM_PeakMemory50Slots)->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef QVZ_SIM_TOOL
constexpr double kSimTargetOverMiB = 16.0;

// qvz-sim writes its transcript as the run goes: what it holds beyond the install's own is
// bounded, whatever the install's size. (Before, it kept every event to the end: 1,169 MiB at
// the peak of a 256 MiB install.)
void BM_SimPeakMemory64MiB(benchmark::State& state) {
    BenchDir dir;
    const uint64_t fileBytes = WrittenFileBytes(dir, kWriteChild);
    if (fileBytes == 0) {
        state.SkipWithError("cannot write the data file");
        return;
    }
    ChildPeak sim;
    for (auto _ : state) {
        sim = RunProgram(QVZ_SIM_TOOL, {"--dir", dir.Path().string(), "--think-ms", "0",
                                        "--transcript", "/dev/null"});
    }
    if (!sim.ok) {
        state.SkipWithError("qvz-sim did not complete the install");
        return;
    }
    // The image, the slot buffer, and the instrument's copy of what it was sent.
    const double heldMiB = MiB(static_cast<double>(fileBytes + 2 * kImageBytes) / 1024.0);
    const double peakMiB = MiB(static_cast<double>(sim.maxRssKiB));
    state.counters["peak_MiB"] = peakMiB;
    state.counters["held_MiB"] = heldMiB;
    state.counters["over_MiB"] = peakMiB - heldMiB;
    state.counters["target_over_MiB"] = kSimTargetOverMiB;
}

BENCHMARK(BM_SimPeakMemory64MiB)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

} // namespace
} // namespace qvz

int main(int argc, char** argv) {
    // A child prints its own peak for the parent.
    int child = -1;
    if (argc == 3 && std::strcmp(argv[1], qvz::kInstallChild) == 0) {
        child = qvz::RunInstallChild(argv[2]);
    } else if (argc == 3 && std::strcmp(argv[1], qvz::kWriteChild) == 0) {
        child = qvz::RunWriteChild(argv[2]);
    } else if (argc == 3 && std::strcmp(argv[1], qvz::kWriteSlotsChild) == 0) {
        child = qvz::RunWriteSlotsChild(argv[2]);
    } else if (argc == 2 && std::strcmp(argv[1], qvz::kIdleChild) == 0) {
        child = 0;
    }
    if (child >= 0) {
        std::printf("%ld\n", qvz::OwnPeakKiB());
        return child;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
