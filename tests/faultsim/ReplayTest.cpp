// A seed's faults written down as a fault plan and its driver's habits as their text, both read
// back and replayed in place of the draws: the same run, byte for byte and millisecond for
// millisecond.
#include "testing/faultsim/Scenario.h"
#include "testing/faultsim/SeedRun.h"
#include "testing/peer/FaultPlan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include <unistd.h>

namespace qvz {
namespace {

TEST(Replay, EverySeedsPlanGivesItsRunAgain) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("qvz-faultsim-replay-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::map<std::string, size_t> actionsSeen; // every kind of rule must come up
    size_t replayed = 0;
    for (uint64_t seed = 1; seed <= 160; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Scenario scenario = MakeScenario(seed);
        std::vector<SimEvent> drawn, planned;
        const SeedResult original = RunScenario(scenario, dir, &drawn);
        if (original.unplannedRules != 0) {
            continue; // a fault on a message that is no request: no plan can aim at it
        }
        FaultPlan plan;
        std::string error;
        ASSERT_TRUE(ParseFaultPlan(original.plan, plan, error)) << error;
        ASSERT_EQ(FormatFaultPlan(plan), original.plan);
        for (const FaultRule& rule : plan.rules) {
            const std::string text = FormatFaultRule(rule);
            const size_t colon = text.find(':');
            const size_t eq = text.find('=', colon);
            ++actionsSeen[text.substr(colon + 1, eq == std::string::npos ? eq : eq - colon - 1)];
        }
        Scenario fromText = scenario;
        DriverHabits habits;
        ASSERT_TRUE(ParseHabits(FormatHabits(original.habits), habits, error)) << error;
        UseHabits(fromText, habits);
        const SeedResult again = RunScenario(fromText, dir, &planned, &plan);
        EXPECT_EQ(EndingName(again.ending), EndingName(original.ending));
        EXPECT_EQ(TranscriptText(planned), TranscriptText(drawn));
        ++replayed;
    }
    std::filesystem::remove_all(dir);
    EXPECT_GT(replayed, 150u);
    for (const char* action :
         {"drop", "status", "corrupt", "extend", "delay", "split", "merge", "duplicate", "insert",
          "before", "after", "request-corrupt", "unplug", "replug", "device-change", "short-data",
          "short-error", "short-more"}) {
        EXPECT_GT(actionsSeen[action], 0u) << action;
    }
}

} // namespace
} // namespace qvz
