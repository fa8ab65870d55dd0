// qvz-faultsim --seed N [--count K] [--dir DIR] [--jobs J] [--transcript FILE]
// Whole installs against a faulty cable, every fault drawn from the seed; each seed run twice.
#include "tools/CommandLine.h"
#include "tools/qvz-faultsim/SeedBatch.h"
#include "tools/qvz-sim/TranscriptJson.h"

#include <fstream>
#include <iostream>
#include <thread>

namespace {

std::filesystem::path DefaultDir() {
    return std::filesystem::temp_directory_path() /
           ("qvz-faultsim-" +
            std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())));
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Whole installs of the QVZ installer through a faulty cable, every fault drawn "
                 "from one seed. Each seed runs twice; its transcripts must be equal.",
                 "qvz-faultsim"};
    app.footer("Exit status: 0 when every seed ended as its scenario allows, 1 when one did not, "
               "2 for a usage error or a transcript that cannot be written.");
    uint64_t seed = 1;
    uint64_t count = 1;
    std::string dir;
    unsigned jobs = 0;
    std::string transcriptPath;
    app.add_option("--seed", seed, "the first seed")->required();
    app.add_option("--count", count, "how many seeds, from --seed on")->check(qvz::AtLeast(1));
    app.add_option("--dir", dir,
                   "where the runs write their data files (default: a temporary "
                   "folder)");
    app.add_option("--jobs", jobs, "threads (default: one per processor)");
    app.add_option("--transcript", transcriptPath,
                   "with one seed: write its transcript there as JSON Lines");
    std::string message;
    if (const int status = qvz::ParseCommandLine(app, argc, argv, message); status >= 0) {
        (status == qvz::kExitOk ? std::cout : std::cerr) << message;
        return status;
    }
    if (count - 1 > UINT64_MAX - seed) {
        std::cerr << qvz::UsageLine("qvz-faultsim", "--count " + std::to_string(count) +
                                                        " seeds from " + std::to_string(seed) +
                                                        " run past the last seed");
        return qvz::kExitUsage;
    }
    if (!transcriptPath.empty() && count != 1) {
        std::cerr << qvz::UsageLine("qvz-faultsim",
                                    "--transcript writes one seed's run: give --count 1");
        return qvz::kExitUsage;
    }
    std::ofstream transcriptFile;
    if (!transcriptPath.empty()) {
        transcriptFile.open(transcriptPath, std::ios::binary | std::ios::trunc);
        if (!transcriptFile) {
            std::cerr << "qvz-faultsim: cannot write the transcript to " << transcriptPath << "\n";
            return qvz::kExitUsage;
        }
    }

    const bool ownDir = dir.empty();
    const std::filesystem::path folder = ownDir ? DefaultDir() : std::filesystem::path(dir);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (jobs == 0) {
        jobs = count == 1 ? 1 : std::max(1u, std::thread::hardware_concurrency());
    }
    std::cerr << "qvz-faultsim --seed " << seed << " --count " << count << " --dir "
              << folder.string() << " --jobs " << jobs << "\n";

    if (count == 1) {
        std::vector<qvz::SimEvent> transcript;
        qvz::SeedResult result = qvz::RunSeed(seed, folder);
        qvz::RunSeedOnce(seed, folder, &transcript);
        std::cout << "seed " << seed << ": " << qvz::EndingName(result.ending) << "\n  "
                  << result.scenario << "\n";
        for (const std::string& line : result.faultLog) {
            std::cout << "  fault " << line << "\n";
        }
        if (transcriptFile.is_open()) {
            qvz::WriteTranscript(transcriptFile, transcript);
            transcriptFile.flush();
            if (!transcriptFile) {
                std::cerr << "qvz-faultsim: cannot write the transcript to " << transcriptPath
                          << "\n";
                return qvz::kExitUsage;
            }
        }
    }
    const qvz::BatchSummary summary = qvz::RunSeeds(seed, count, folder, jobs);
    qvz::PrintSummary(std::cout, summary);
    if (ownDir) {
        std::filesystem::remove_all(folder, ec);
    }
    return summary.failures.empty() ? qvz::kExitOk : qvz::kExitFailure;
}
