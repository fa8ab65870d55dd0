/*
 * Checks WindowTimers with times made up from a fixed origin, so no test sleeps. Update marks the
 * timers that are due at a given time, and TakeDue then hands them out one at a time until it
 * returns nothing.
 */
#include "host/terminal/WindowTimers.h"

#include <gtest/gtest.h>

namespace qvz {
namespace {

using std::chrono::milliseconds;

const SteadyClock::time_point t0{};

TEST(WindowTimersTest, OneMessageHoweverManyPeriodsPassAndThePhaseIsKept) {
    WindowTimers timers;
    timers.Set(1, 500, t0);

    timers.Update(t0 + milliseconds(499));
    EXPECT_FALSE(timers.TakeDue());

    timers.Update(t0 + milliseconds(3100)); // six periods went by unhandled
    EXPECT_EQ(timers.TakeDue(), 1u);
    EXPECT_FALSE(timers.TakeDue());
    // The periods stay on the grid of 500 ms from the start: the next is due at 3500, not at 3100
    // + 500 = 3600.
    EXPECT_EQ(timers.NextDue(), t0 + milliseconds(3500));

    timers.Update(t0 + milliseconds(3500));
    EXPECT_EQ(timers.TakeDue(), 1u);
}

TEST(WindowTimersTest, TheTimerThatFellDueFirstComesFirst) {
    WindowTimers timers;
    timers.Set(1, 30, t0);
    timers.Set(2, 10, t0);
    timers.Set(3, 20, t0);

    timers.Update(t0 + milliseconds(35));

    // At 35 ms all three are due; they come by due time, 10, 20 and 30 ms, not by id or by the
    // order they were set.
    EXPECT_EQ(timers.TakeDue(), 2u);
    EXPECT_EQ(timers.TakeDue(), 3u);
    EXPECT_EQ(timers.TakeDue(), 1u);
}

TEST(WindowTimersTest, KillDropsAWaitingMessageAndSetRestartsThePeriod) {
    WindowTimers timers;
    timers.Set(1, 100, t0);
    timers.Update(t0 + milliseconds(100));
    timers.Kill(1);
    EXPECT_FALSE(timers.TakeDue());
    EXPECT_FALSE(timers.NextDue());

    timers.Set(2, 100, t0);
    timers.Set(2, 100, t0 + milliseconds(90));
    timers.Update(t0 + milliseconds(150));
    EXPECT_FALSE(timers.TakeDue()) << "restarted at 90 ms, due at 190 ms";

    timers.Set(3, 0, t0);
    // A period of 0 is raised to the minimum.
    EXPECT_EQ(timers.NextDue(), t0 + milliseconds(WindowTimers::kMinimumPeriodMs));
}

} // namespace
} // namespace qvz
