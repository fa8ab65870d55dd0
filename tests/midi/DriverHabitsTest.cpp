// A seed's driver habits: the same draws for the same seed, every habit reachable, and every
// draw inside the bounds the driver relies on.
#include "midi/virtual/DriverHabits.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace qvz {
namespace {

std::vector<BurstItem> Bursts(HabitDice& dice, size_t count, size_t length) {
    std::vector<BurstItem> all;
    for (size_t k = 0; k < count; ++k) {
        for (const BurstItem& item : dice.Burst(length)) {
            all.push_back(item);
        }
    }
    return all;
}

bool Same(const std::vector<BurstItem>& a, const std::vector<BurstItem>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t k = 0; k < a.size(); ++k) {
        if (a[k].kind != b[k].kind || a[k].begin != b[k].begin || a[k].end != b[k].end ||
            a[k].longError != b[k].longError || a[k].shortMessage != b[k].shortMessage) {
            return false;
        }
    }
    return true;
}

TEST(DriverHabits, ASeedDrawsTheSameHabitsAndBurstsEveryTime) {
    std::set<std::string> described;
    for (uint64_t seed = 0; seed < 50; ++seed) {
        const DriverHabits habits = DrawHabits(seed);
        EXPECT_EQ(DescribeHabits(habits), DescribeHabits(DrawHabits(seed)));
        HabitDice a(habits), b(habits);
        EXPECT_TRUE(Same(Bursts(a, 20, 300), Bursts(b, 20, 300))) << "seed " << seed;
        EXPECT_EQ(a.OutputStallMs(), b.OutputStallMs());
        EXPECT_EQ(a.NextThread(), b.NextThread());
        described.insert(DescribeHabits(habits).substr(DescribeHabits(habits).find(',')));
    }
    EXPECT_GT(described.size(), 40u) << "seeds draw different habits";
}

TEST(DriverHabits, EveryHabitIsReachedAndSoIsThePlainDriversWay) {
    struct Habit {
        const char* name;
        std::function<bool(const DriverHabits&)> on;
    };
    const Habit habits[] = {
        {"poll ticks", [](const DriverHabits& h) { return h.pollMs != 0; }},
        {"cut replies", [](const DriverHabits& h) { return h.cutPerMille != 0; }},
        {"cut into eight", [](const DriverHabits& h) { return h.maxPieces == 8; }},
        {"short messages", [](const DriverHabits& h) { return h.shortPerMille != 0; }},
        {"active sensing", [](const DriverHabits& h) { return h.activeSensingMs != 0; }},
        {"empty buffers", [](const DriverHabits& h) { return h.emptyPerMille != 0; }},
        {"long errors", [](const DriverHabits& h) { return h.longErrorPerMille != 0; }},
        {"two threads", [](const DriverHabits& h) { return h.callbackThreads == 2; }},
        {"three threads", [](const DriverHabits& h) { return h.callbackThreads == 3; }},
        {"late close", [](const DriverHabits& h) { return h.closeNoticeMs != 0; }},
        {"close after the wait", [](const DriverHabits& h) { return h.closeNoticeMs > 1000; }},
        {"slow output", [](const DriverHabits& h) { return h.sendMicrosPerByte != 0; }},
        {"slowest output", [](const DriverHabits& h) { return h.sendMicrosPerByte == 64; }},
        {"stalled output", [](const DriverHabits& h) { return h.stallPerMille != 0; }},
    };
    for (const Habit& habit : habits) {
        size_t on = 0;
        for (uint64_t seed = 0; seed < 400; ++seed) {
            on += habit.on(DrawHabits(seed)) ? 1 : 0;
        }
        EXPECT_GT(on, 0u) << habit.name << " never drawn";
        EXPECT_LT(on, 400u) << habit.name << " always drawn";
    }
}

TEST(DriverHabits, BurstsCoverTheBytesInOrderInAtMostEightDeliveries) {
    std::set<uint32_t> realTime;
    size_t longest = 0;
    for (uint64_t seed = 0; seed < 200; ++seed) {
        const DriverHabits habits = DrawHabits(seed);
        HabitDice dice(habits);
        for (const size_t length : {size_t{1}, size_t{2}, size_t{9}, size_t{2821}}) {
            for (int k = 0; k < 20; ++k) {
                const std::vector<BurstItem> items = dice.Burst(length);
                ASSERT_LE(items.size(), 8u);
                size_t at = 0, pieces = 0;
                for (const BurstItem& item : items) {
                    if (item.kind == BurstItem::Kind::Bytes) {
                        ASSERT_EQ(item.begin, at) << "seed " << seed;
                        ASSERT_GT(item.end, item.begin) << "seed " << seed;
                        at = item.end;
                        ++pieces;
                    } else if (item.kind == BurstItem::Kind::Short) {
                        const uint32_t status = item.shortMessage & 0xFF;
                        ASSERT_GE(status, 0x80u) << "a short message starts with a status byte";
                        ASSERT_FALSE(status >= 0xF0 && status < 0xF8) << "no SysEx as short";
                        if (status >= 0xF8) {
                            realTime.insert(status);
                        }
                    }
                }
                ASSERT_EQ(at, length) << "seed " << seed;
                ASSERT_LE(pieces, habits.maxPieces);
                longest = std::max(longest, items.size());
            }
        }
        for (uint64_t due : {0ull, 1ull, 15ull, 16ull, 17ull, 1000003ull}) {
            const uint64_t tick = dice.PollTick(due);
            ASSERT_GE(tick, due);
            if (habits.pollMs != 0) {
                ASSERT_LT(tick, due + habits.pollMs);
                ASSERT_EQ(tick % habits.pollMs, 0u);
            }
        }
        for (int k = 0; k < 50; ++k) {
            ASSERT_LE(dice.OutputStallMs(), habits.stallMaxMs);
            ASSERT_LT(dice.NextThread(), habits.callbackThreads);
        }
        ASSERT_LE(habits.closeNoticeMs, 1500u);
        ASSERT_GE(habits.replyDelayMs, 1u);
    }
    EXPECT_EQ(longest, 8u) << "some burst reaches the bound";
    EXPECT_EQ(realTime.size(), 6u) << "every real-time byte is drawn";
}

} // namespace
} // namespace qvz
