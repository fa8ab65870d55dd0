// A few hundred seeds of the fault simulation, each run twice: no finding, endings of every
// common kind and runs of every driver's habit completed, so that the simulation itself cannot
// quietly stop making faults or drawing habits.
#include "testing/faultsim/SeedBatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace qvz {
namespace {

TEST(FaultSimSeeds, NoFindings) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("qvz-faultsim-seeds-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const BatchSummary summary =
        RunSeeds(1, 300, dir, std::max(1u, std::thread::hardware_concurrency()));
    std::filesystem::remove_all(dir);

    std::ostringstream report;
    PrintSummary(report, summary);
    std::cout << report.str();
    EXPECT_TRUE(summary.failures.empty()) << report.str();
    for (Ending ending :
         {Ending::Completed, Ending::TimedOut, Ending::ReplyError, Ending::CommunicationError}) {
        EXPECT_GT(summary.endings[static_cast<size_t>(ending)], 0u) << EndingName(ending);
    }
    EXPECT_GT(summary.reconnectsCompleted, 0u);
    ASSERT_EQ(summary.byHabit.size(), AllHabitNames().size() + 1);
    for (const HabitRuns& tally : summary.byHabit) {
        if (tally.habit != "plain") {
            EXPECT_GT(tally.completed, 0u) << tally.habit;
        }
        EXPECT_EQ(tally.failed, 0u) << tally.habit;
    }
    EXPECT_NE(report.str().find("runs by habit of the driver: plain "), std::string::npos);
}

// The listing compares builds seed by seed, so it may depend on neither the threads nor the
// platform: a fixed digest, one line per seed in seed order.
TEST(FaultSimSeeds, ListingIsTheSameOnOneThreadAndOnMany) {
    EXPECT_EQ(TranscriptDigest(""), 0xCBF29CE484222325ull);
    EXPECT_EQ(TranscriptDigest("a"), 0xAF63DC4C8601EC8Cull);

    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("qvz-faultsim-listing-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ostringstream one;
    std::ostringstream many;
    PrintListing(one, RunSeeds(40, 12, dir, 1));
    PrintListing(many, RunSeeds(40, 12, dir, 4));
    std::filesystem::remove_all(dir);

    EXPECT_EQ(one.str(), many.str());
    std::istringstream lines(one.str());
    uint64_t expectedSeed = 40;
    for (std::string line; std::getline(lines, line); ++expectedSeed) {
        std::istringstream fields(line);
        uint64_t seed = 0;
        std::string ending;
        std::string digest;
        fields >> seed >> ending >> digest;
        EXPECT_EQ(seed, expectedSeed) << line;
        EXPECT_EQ(digest.size(), 16u) << line;
    }
    EXPECT_EQ(expectedSeed, 52u);
}

} // namespace
} // namespace qvz
