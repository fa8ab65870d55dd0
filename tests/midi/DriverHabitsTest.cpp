// A seed's driver habits: the same draws for the same seed, every habit reachable, every draw
// inside the bounds the driver relies on, and the text a finding prints read back as it was.
#include "midi/virtual/DriverHabits.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>

namespace qvz {
namespace {

// The dice is taken by reference and moves on with each burst, so the joined list shows a whole
// sequence of draws and not the first one repeated.
std::vector<BurstItem> Bursts(HabitDice& dice, size_t count, size_t length) {
    std::vector<BurstItem> all;
    for (size_t k = 0; k < count; ++k) {
        for (const BurstItem& item : dice.Burst(length)) {
            all.push_back(item);
        }
    }
    return all;
}

// The sizes are compared first, which keeps b[k] in range in the loop.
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
        EXPECT_EQ(FormatHabits(habits), FormatHabits(DrawHabits(seed)));
        // Two dice made from equal habits must stay in step, so both are asked for the same things
        // in the same order. The stall and thread draws come after twenty bursts and so also show
        // that the bursts left both dice in the same state.
        HabitDice a(habits), b(habits);
        EXPECT_TRUE(Same(Bursts(a, 20, 300), Bursts(b, 20, 300))) << "seed " << seed;
        EXPECT_EQ(a.OutputStallMs(), b.OutputStallMs());
        EXPECT_EQ(a.NextThread(), b.NextThread());
        // The text from the first comma on leaves out the seed, which would make every entry
        // differ: "seed=9,reply=4" is kept as ",reply=4".
        described.insert(FormatHabits(habits).substr(FormatHabits(habits).find(',')));
    }
    EXPECT_GT(described.size(), 40u) << "seeds draw different habits";
}

TEST(DriverHabits, EveryHabitIsReachedAndSoIsThePlainDriversWay) {
    struct Habit {
        const char* name;
        std::function<bool(const DriverHabits&)> on;
    };
    // Some rows ask for a particular value, such as eight pieces or three threads, so that the far
    // end of a range must be drawn too and not just the habit in some form.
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
        {"the new Windows MIDI stack",
         [](const DriverHabits& h) {
             // All four must hold in the same seed; drawn apart, they would not count.
             return h.sendBlocks && h.sendPieceBytes == 2048 && h.sysExWaits && h.closeKeepsPort;
         }},
    };
    // Each habit must be on for at least one of the 400 seeds and off for at least one, so that
    // runs both with and without it are reachable.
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
        // One byte can only be a single piece, as no piece may be empty; two bytes are the least
        // that can be cut.
        for (const size_t length : {size_t{1}, size_t{2}, size_t{9}, size_t{2821}}) {
            for (int k = 0; k < 20; ++k) {
                const std::vector<BurstItem> items = dice.Burst(length);
                ASSERT_LE(items.size(), 8u);
                size_t at = 0, pieces = 0;
                for (const BurstItem& item : items) {
                    if (item.kind == BurstItem::Kind::Bytes) {
                        // Pieces are half-open ranges without gap or overlap. A burst of 9 bytes
                        // cut as 0 to 4 and 4 to 9 moves at from 0 to 4 to 9, which the check
                        // after the loop compares with the length.
                        ASSERT_EQ(item.begin, at) << "seed " << seed;
                        ASSERT_GT(item.end, item.begin) << "seed " << seed;
                        at = item.end;
                        ++pieces;
                    } else if (item.kind == BurstItem::Kind::Short) {
                        const uint32_t status = item.shortMessage & 0xFF;
                        ASSERT_GE(status, 0x80u) << "a short message starts with a status byte";
                        // The status is the lowest byte of the packed message. The range F0 to F7
                        // is refused whole, while F8 and above are real-time bytes, gathered to
                        // see which ones are drawn.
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
        // A tick is the first multiple of pollMs that is not before the due time. With pollMs 16,
        // due 16 gives 16 and due 17 gives 32, which is below 17 + 16. Without polling only the
        // lower bound is checked.
        for (uint64_t due : {0ull, 1ull, 15ull, 16ull, 17ull, 1000003ull}) {
            const uint64_t tick = dice.PollTick(due);
            ASSERT_GE(tick, due);
            if (habits.pollMs != 0) {
                ASSERT_LT(tick, due + habits.pollMs);
                ASSERT_EQ(tick % habits.pollMs, 0u);
            }
        }
        for (size_t budget = 0; budget <= kMostBurstBuffers; ++budget) {
            const std::vector<BurstItem> items = dice.Burst(300, budget);
            size_t at = 0, buffers = 0;
            for (const BurstItem& item : items) {
                // A short message takes no client buffer; every other kind, with bytes or without,
                // uses one up.
                buffers += item.kind == BurstItem::Kind::Short ? 0 : 1;
                if (item.kind == BurstItem::Kind::Bytes) {
                    ASSERT_EQ(item.begin, at) << "seed " << seed;
                    at = item.end;
                }
            }
            ASSERT_EQ(at, 300u) << "seed " << seed << ", budget " << budget;
            // A budget of 0 still allows one buffer, because the 300 bytes have to be delivered in
            // something.
            ASSERT_LE(buffers, std::max<size_t>(budget, 1)) << "seed " << seed;
        }
        for (int k = 0; k < 50; ++k) {
            ASSERT_LE(dice.OutputStallMs(), habits.stallMaxMs);
            // Threads are numbered from 0, so three threads give 0 to 2, while a stall may reach
            // its maximum.
            ASSERT_LT(dice.NextThread(), habits.callbackThreads);
        }
        ASSERT_LE(habits.closeNoticeMs, 1500u);
        ASSERT_GE(habits.replyDelayMs, 1u);
    }
    // Without this, a dice that never came near eight items would pass the limit checked above.
    EXPECT_EQ(longest, 8u) << "some burst reaches the bound";
    // F8 to FF are eight values, but MIDI leaves F9 and FD undefined, which makes six.
    EXPECT_EQ(realTime.size(), 6u) << "every real-time byte is drawn";
}

// That stack fills a buffer to its F7 and never hands one back empty: its seeds draw none of
// the habits it does not have.
TEST(DriverHabits, SeedsOfTheNewWindowsMidiStackDrawOnlyWhatItDoes) {
    for (uint64_t seed = 0; seed < 400; ++seed) {
        const DriverHabits h = DrawHabits(seed);
        // This one habit picks out the stack's seeds; the others are passed over.
        if (h.sysExWaits) {
            EXPECT_EQ(h.cutPerMille, 0u) << "seed " << seed;
            EXPECT_EQ(h.emptyPerMille, 0u) << "seed " << seed;
        }
    }
}

TEST(DriverHabits, TheTextOfEverySeedsHabitsReadsBackAsTheSameHabits) {
    std::set<std::string> names;
    for (uint64_t seed = 0; seed < 400; ++seed) {
        const DriverHabits drawn = DrawHabits(seed);
        DriverHabits read;
        std::string error;
        ASSERT_TRUE(ParseHabits(FormatHabits(drawn), read, error)) << FormatHabits(drawn) << error;
        // Equal text alone would miss a value the text leaves out, so the bursts drawn from both
        // are compared as well.
        ASSERT_EQ(FormatHabits(read), FormatHabits(drawn));
        HabitDice a(drawn), b(read);
        ASSERT_TRUE(Same(Bursts(a, 20, 300), Bursts(b, 20, 300))) << "seed " << seed;
        for (const std::string& name : HabitNames(drawn)) {
            names.insert(name);
        }
    }
    // Equal sets check both ways: no listed name goes undrawn, and no drawn name is missing from
    // the list.
    EXPECT_EQ(names, std::set<std::string>(AllHabitNames().begin(), AllHabitNames().end()))
        << "seeds draw every habit the text names";
    DriverHabits plain;
    std::string error;
    ASSERT_TRUE(ParseHabits("seed=9", plain, error)) << error;
    // The reply delay is written out even though the text read did not give it.
    EXPECT_EQ(FormatHabits(plain), "seed=9,reply=4") << "keys left out: the plain driver's way";
    EXPECT_TRUE(HabitNames(plain).empty());
}

TEST(DriverHabits, ATextThatIsNoHabitsIsRefusedWithWhy) {
    // Most rows begin with a good seed, so the refusal has to come from the part after it. A habit
    // is turned off by leaving its key out, which is why poll=0 is refused.
    const std::pair<const char*, const char*> cases[] = {
        {"seed=1,bogus=3", "no habit is called \"bogus\""},
        {"seed=1,cut=200", "\"cut=200\" is not a value"},
        {"seed=1,cut=200/9", "\"cut=200/9\" is not a value"},
        {"seed=1,threads=4", "\"threads=4\" is not a value"},
        {"seed=1,poll=0", "\"poll=0\" is not a value"},
        {"seed=1,short=1001", "\"short=1001\" is not a value"},
        {"seed=1,send-blocks=1", "\"send-blocks=1\" is not a value"},
        {"seed=1,send-pieces", "\"send-pieces\" is not a value"},
        {"seed=x", "\"seed=x\" is not a value"},
        {"seed=1,", "ends with a comma"},
    };
    for (const auto& [text, why] : cases) {
        DriverHabits h;
        // A mark that no row sets, to show that a refused text does not reset or change this
        // field.
        h.pollMs = 77;
        std::string error;
        EXPECT_FALSE(ParseHabits(text, h, error)) << text;
        EXPECT_NE(error.find(why), std::string::npos) << text << ": " << error;
        EXPECT_EQ(h.pollMs, 77u) << "left as it was";
    }
}

} // namespace
} // namespace qvz
