/*
 * Feeds timed presses to the interrupt rule and environment values to the choice of log path. Both
 * take their inputs as arguments, so no test waits or changes the process's environment.
 */
#include "host/terminal/InterruptRule.h"
#include "host/terminal/LogLocation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace qvz {
namespace {

using Action = InterruptRule::Action;
using std::chrono::milliseconds;

struct Press {
    // Counted from the start of the sequence, not from the press before.
    int atMs;
    bool held;
    Action expected;
};

TEST(InterruptRule, ASecondPressWithinThreeSecondsForcesWhatTheFirstCouldNot) {
    // The limit itself still forces: 3000 ms does, 3001 does not. That late press is a new
    // refusal, so the one at 4000, 999 ms after it, forces.
    const std::vector<std::vector<Press>> sequences = {
        {{0, false, Action::Close}, {100, false, Action::Close}},
        {{0, true, Action::Refuse}, {2999, true, Action::Force}},
        {{0, true, Action::Refuse}, {3000, true, Action::Force}},
        {{0, true, Action::Refuse}, {3001, true, Action::Refuse}, {4000, true, Action::Force}},
        // A force starts the count again; the hold's end forgets an earlier refusal.
        {{0, true, Action::Refuse}, {10, true, Action::Force}, {20, true, Action::Refuse}},
        {{0, true, Action::Refuse}, {10, false, Action::Close}, {20, true, Action::Refuse}},
    };
    for (const std::vector<Press>& presses : sequences) {
        InterruptRule rule;
        // The first press falls on the clock's zero, so a rule that read a zero time as "no press
        // yet" would fail.
        const InterruptRule::Clock::time_point start{};
        for (const Press& press : presses) {
            EXPECT_EQ(rule.OnInterrupt(start + milliseconds(press.atMs), press.held),
                      press.expected)
                << "at " << press.atMs;
        }
    }
}

TEST(LogLocation, TheStateFolderFirstThenHomeThenTheTemporaryFolder) {
    EXPECT_EQ(DefaultInstallLogPath("/state", "/home/u", "/t"), "/state/qvz/QvzInstaller.log");
    EXPECT_EQ(DefaultInstallLogPath(nullptr, "/home/u", "/t"),
              "/home/u/.local/state/qvz/QvzInstaller.log");
    // A relative state folder is passed over as if unset.
    EXPECT_EQ(DefaultInstallLogPath("relative", "/home/u", nullptr),
              "/home/u/.local/state/qvz/QvzInstaller.log");
    // No home: a folder of the user's own in the shared one.
    const std::string own = "qvz-" + std::to_string(::geteuid());
    EXPECT_EQ(DefaultInstallLogPath(nullptr, nullptr, "/t"), "/t/" + own + "/QvzInstaller.log");
    // Empty values count as unset, and the relative "t" gives way to /tmp.
    EXPECT_EQ(DefaultInstallLogPath("", "", "t"), "/tmp/" + own + "/QvzInstaller.log");
}

} // namespace
} // namespace qvz
