// The engine's own CPU cost of a whole 16 MiB install on the simulation host, side by side
// with the floor of the work that any installer must do for it: the same Data packets built
// with BuildDataPacket, their checksums, the block sums and the block requests. The peer
// acknowledges every request at once and does nothing else, and the waits, pauses and timers
// run on the virtual clock, so what remains is the installer's CPU time with the host and the
// virtual ports it runs on. Both sides are timed on the thread's CPU clock, alternately in
// every iteration, so that a loaded machine slows both alike. Every install takes its large
// buffers (the file image, the slot) fresh from the system, as the one install of a process
// does; its kernel time and page faults are shown beside the ratio. With
// --count-one-side=floor or =engine it runs that side once, for valgrind to count its
// instructions (scripts/bench).
#include "testing/peer/AckPeer.h"
#include "bench/install_file.h"
#include "protocol/Requests.h"
#include "testing/rig/InstallRig.h"
#include "testing/samples/SampleData.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace qvz {
namespace {

constexpr size_t kImageBytes = 16u << 20;
constexpr uint32_t kBlockBytes = 0x10000;
constexpr double kTargetRatio = 1.5;

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// FNV-1a over every packet byte, to show that the floor builds what the installer sends.
struct PacketHash {
    uint64_t value = 1469598103934665603ull;
    void Add(const uint8_t* bytes, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            value = (value ^ bytes[i]) * 1099511628211ull;
        }
    }
};

// The floor: every block's header request, its Data packets (with the packet checksums and,
// through the byte source, the block sum) and its block checksum request. Returns a value
// that depends on every packet; `hash`, when given, takes every packet's bytes.
uint32_t BuildAllPackets(const std::vector<uint8_t>& image, uint8_t* packet,
                         PacketHash* hash = nullptr) {
    const uint8_t* const data = image.data();
    const auto size = static_cast<uint32_t>(image.size());
    uint32_t readPos = 0;
    uint32_t sink = 0;
    uint8_t request[28];
    for (uint32_t address = 0; address < size; address += kBlockBytes) {
        const uint32_t blockLength = std::min(kBlockBytes, size - address);
        sink += static_cast<uint32_t>(BuildBlockHeaderRequest(address, blockLength, request));
        uint32_t blockSum = 0;
        // The same byte source as the installer's: bounds-checked, summing as it goes.
        auto fetch = [&]() -> int {
            if (readPos >= size) {
                return -1;
            }
            const uint8_t b = data[readPos++];
            blockSum += b;
            return b;
        };
        for (uint32_t offset = 0; offset < blockLength; offset += kPacketSize) {
            const uint32_t planned = std::min(kPacketSize, blockLength - offset);
            const size_t length = BuildDataPacket(planned, offset, fetch, packet);
            sink += packet[length - 2];
            if (hash != nullptr) {
                hash->Add(packet, length);
            }
        }
        sink += static_cast<uint32_t>(
            BuildBlockChecksumRequest(address, blockLength, blockSum, request));
        sink += request[23];
    }
    return sink;
}

std::unique_ptr<InstallRig> MakeRig(const BenchDir& dir, AckPeerOptions peer) {
    InstallRigOptions options;
    options.dir = dir.Path();
    options.thinkMs = 0;
    options.recordProgress = false; // the transcript is the harness's, not the installer's
    std::string error;
    std::unique_ptr<InstallRig> rig = InstallRig::Create(options, error);
    if (!rig) {
        return nullptr;
    }
    rig->Ports().SetPeer(MakeAckPeer(std::move(peer)));
    // The transcript of the wire is the harness's record, not the installer's work.
    rig->Ports().SetSendObserver({});
    rig->Ports().SetReceiveObserver({});
    // The callback gives the buffers back itself: on Windows the callback, and waking the
    // input's own thread from it, are the driver thread's work, which the simulation host runs
    // on the installer's thread and its CPU clock would count.
    rig->Ports().SetCallbackMayAddBuffer(true);
    return rig;
}

// Whether one install completes and sends exactly the packets that the floor builds.
bool SendsTheFloorsPackets(const BenchDir& dir, const std::vector<uint8_t>& image) {
    PacketHash sent;
    AckPeerOptions peer;
    peer.onPacket = [&sent](const uint8_t* bytes, size_t length) { sent.Add(bytes, length); };
    std::unique_ptr<InstallRig> rig = MakeRig(dir, std::move(peer));
    if (!rig || rig->Run().outcome != RigOutcome::Completed) {
        return false;
    }
    PacketHash built;
    std::vector<uint8_t> packet(kMaxPacketBytes);
    BuildAllPackets(image, packet.data(), &built);
    return sent.value == built.value;
}

// The calling thread's kernel time and page faults so far.
struct KernelUse {
    double seconds = 0;
    long pageFaults = 0;
    static KernelUse Now() {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return {static_cast<double>(usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_stime.tv_usec) * 1e-6,
                usage.ru_minflt + usage.ru_majflt};
    }
};

struct CpuTimes {
    double fastest = 1e300;
    double total = 0;
    void Add(double seconds) {
        fastest = std::min(fastest, seconds);
        total += seconds;
    }
};

// The data file and its image, made and checked once for all repetitions.
struct Setup {
    BenchDir dir;
    std::vector<uint8_t> image = MakeFirmware(7, kImageBytes);
    const char* error = nullptr;
    Setup() {
        if (dir.Path().empty() || WriteInstallFile(dir.Path(), image, kBlockBytes) == 0) {
            error = "cannot write the data file";
        } else if (!SendsTheFloorsPackets(dir, image)) {
            error = "the install did not complete with the floor's packets";
        }
    }
};

void BM_EngineAgainstFloor16MiB(benchmark::State& state) {
    static const Setup setup;
    if (setup.error != nullptr) {
        state.SkipWithError(setup.error);
        return;
    }
    const BenchDir& dir = setup.dir;
    const std::vector<uint8_t>& image = setup.image;
    std::vector<uint8_t> packet(kMaxPacketBytes);
    CpuTimes floor;
    CpuTimes engine;
    KernelUse engineKernel;
    bool completed = true;
    for (auto _ : state) {
        double start = ThreadCpuSeconds();
        benchmark::DoNotOptimize(BuildAllPackets(image, packet.data()));
        benchmark::ClobberMemory();
        floor.Add(ThreadCpuSeconds() - start);

        state.PauseTiming();
        std::unique_ptr<InstallRig> rig = MakeRig(dir, {});
        state.ResumeTiming();
        const KernelUse kernelBefore = KernelUse::Now();
        start = ThreadCpuSeconds();
        completed = completed && rig && rig->Run().outcome == RigOutcome::Completed;
        engine.Add(ThreadCpuSeconds() - start);
        const KernelUse kernelAfter = KernelUse::Now();
        engineKernel.seconds += kernelAfter.seconds - kernelBefore.seconds;
        engineKernel.pageFaults += kernelAfter.pageFaults - kernelBefore.pageFaults;
        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
    }
    if (!completed) {
        state.SkipWithError("an install did not complete");
        return;
    }
    state.counters["floor_ms"] = floor.fastest * 1e3;
    state.counters["engine_ms"] = engine.fastest * 1e3;
    state.counters["ratio"] = engine.fastest / floor.fastest;
    state.counters["mean_ratio"] = engine.total / floor.total;
    // Per install, averaged: mostly the system providing the pages of the image and the slot.
    const auto installs = static_cast<double>(state.iterations());
    state.counters["engine_kernel_ms"] = engineKernel.seconds * 1e3 / installs;
    state.counters["page_faults"] = static_cast<double>(engineKernel.pageFaults) / installs;
    state.counters["target"] = kTargetRatio;
    state.SetBytesProcessed(static_cast<int64_t>(kImageBytes) * state.iterations());
}

// The ratio compares each side's fastest iteration, the one that other work on the machine
// disturbed least; mean_ratio compares their totals.
BENCHMARK(BM_EngineAgainstFloor16MiB)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// One side once, for an instruction count: `valgrind --tool=callgrind` counts only inside the
// function it is told to (--toggle-collect), so the set-up and the check stay out. Instructions
// do not depend on the machine's load, and the two counts give a ratio beside the CPU times'.
[[gnu::noinline]] uint32_t InstructionsOfFloor(const std::vector<uint8_t>& image, uint8_t* packet) {
    return BuildAllPackets(image, packet);
}

[[gnu::noinline]] bool InstructionsOfEngine(InstallRig& rig) {
    return rig.Run().outcome == RigOutcome::Completed;
}

int CountOneSide(const char* side) {
    static const Setup setup;
    if (setup.error != nullptr) {
        std::fprintf(stderr, "%s\n", setup.error);
        return 1;
    }
    if (std::strcmp(side, "floor") == 0) {
        std::vector<uint8_t> packet(kMaxPacketBytes);
        benchmark::DoNotOptimize(InstructionsOfFloor(setup.image, packet.data()));
        return 0;
    }
    std::unique_ptr<InstallRig> rig = MakeRig(setup.dir, {});
    return rig && InstructionsOfEngine(*rig) ? 0 : 1;
}

} // namespace
} // namespace qvz

int main(int argc, char** argv) {
    // Buffers of 128 KiB and more always come fresh from the system and go back when freed
    // (glibc's default threshold, kept from rising): otherwise whether an install found the
    // previous one's pages still resident would depend on the order of its frees, and the
    // same code would measure a third cheaper or dearer by it.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    constexpr const char* kCount = "--count-one-side=";
    if (argc == 2 && std::strncmp(argv[1], kCount, std::strlen(kCount)) == 0) {
        return qvz::CountOneSide(argv[1] + std::strlen(kCount));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
