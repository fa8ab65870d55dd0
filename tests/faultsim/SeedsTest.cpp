// A few hundred seeds of the fault simulation, each run twice: no finding, and endings of
// every common kind, so that the simulation itself cannot quietly stop making faults.
#include "tools/qvz-faultsim/SeedBatch.h"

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
}

} // namespace
} // namespace qvz
