// The first line of a run into an install log far past its cap: the drop reads only the
// file's last MiB, so its time and the memory it takes stay the same whatever the file's size
// (sparse files of 2 MiB to 8 GiB, the last 1.2 MB of them runs).
#include "log/LogFile.h"
#include "log/PosixLogStore.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A file of `bytes`, all a hole but for 30 ended runs of 40 KB at its end.
bool MakeLog(const std::filesystem::path& path, uint64_t bytes) {
    std::string runs;
    for (int run = 0; run < 30; ++run) {
        runs += "=== run " + std::to_string(run) + " ===\n";
        for (int line = 0; line < 400; ++line) {
            runs += std::string(99, 'o') + "\n";
        }
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        return false;
    }
    const off_t at = static_cast<off_t>(bytes - runs.size());
    const bool ok = ::ftruncate(fd, at) == 0 &&
                    ::pwrite(fd, runs.data(), runs.size(), at) == static_cast<ssize_t>(runs.size());
    ::close(fd);
    return ok;
}

void StartRun(const std::filesystem::path& path) {
    std::string problem;
    qvz::LogFile log;
    log.Open(qvz::OpenPosixLogStore(path, problem), "bench ===");
}

// The peak resident memory of a child that starts a run in the log (or, without `run`, does
// nothing): what the drop takes is the difference.
long ChildPeakKiB(const std::filesystem::path& path, bool run) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (run) {
            StartRun(path);
        }
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    return pid > 0 && ::wait4(pid, &status, 0, &usage) == pid ? usage.ru_maxrss : -1;
}

void BM_FirstLineIntoAHugeLog(benchmark::State& state) {
    const uint64_t bytes = static_cast<uint64_t>(state.range(0)) << 20;
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("qvz-log-bench-" + std::to_string(::getpid()) + ".log");
    for (auto _ : state) {
        state.PauseTiming();
        if (!MakeLog(path, bytes)) {
            state.SkipWithError("cannot make the log");
            break;
        }
        state.ResumeTiming();
        StartRun(path);
    }
    if (MakeLog(path, bytes)) {
        const long idle = ChildPeakKiB(path, false);
        state.counters["drop_peak_KiB"] = static_cast<double>(ChildPeakKiB(path, true) - idle);
    }
    std::error_code ec;
    state.counters["size_after_KiB"] =
        static_cast<double>(std::filesystem::file_size(path, ec)) / 1024.0;
    std::filesystem::remove(path, ec);
}
BENCHMARK(BM_FirstLineIntoAHugeLog)
    ->Arg(2)
    ->Arg(64)
    ->Arg(1024)
    ->Arg(8192)
    ->ArgName("MiB")
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
