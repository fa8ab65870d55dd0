// qvz-faultsim --seed N [--count K] [--dir DIR] [--jobs J] [--transcript FILE] [--list FILE]
// Whole installs against a faulty cable, every fault drawn from the seed; each seed run twice.
#include "testing/faultsim/SeedBatch.h"
#include "testing/rig/TranscriptJson.h"

#include <CLI/CLI.hpp>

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
                 "from one seed. Each seed runs twice; its transcripts must be equal."};
    uint64_t seed = 1;
    uint64_t count = 1;
    std::string dir;
    unsigned jobs = 0;
    std::string transcriptPath;
    std::string listPath;
    app.add_option("--seed", seed, "the first seed")->required();
    app.add_option("--count", count, "how many seeds, from --seed on")->check(CLI::PositiveNumber);
    app.add_option("--dir", dir,
                   "where the runs write their data files (default: a temporary "
                   "folder)");
    app.add_option("--jobs", jobs, "threads (default: one per processor)");
    app.add_option("--transcript", transcriptPath,
                   "with one seed: write its transcript there as JSON Lines");
    app.add_option("--list", listPath,
                   "write every seed's ending and transcript digest there, one line per seed");
    CLI11_PARSE(app, argc, argv);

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
        if (!transcriptPath.empty()) {
            std::ofstream out(transcriptPath, std::ios::binary | std::ios::trunc);
            qvz::WriteTranscript(out, transcript);
            if (!out) {
                std::cerr << "qvz-faultsim: cannot write " << transcriptPath << "\n";
                return 2;
            }
        }
    }
    const qvz::BatchSummary summary = qvz::RunSeeds(seed, count, folder, jobs);
    qvz::PrintSummary(std::cout, summary);
    if (ownDir) {
        std::filesystem::remove_all(folder, ec);
    }
    if (!listPath.empty()) {
        std::ofstream list(listPath, std::ios::trunc);
        qvz::PrintListing(list, summary);
        if (!list) {
            std::cerr << "qvz-faultsim: cannot write " << listPath << "\n";
            return 2;
        }
    }
    return summary.failures.empty() ? 0 : 1;
}
