/*
 * Pins the random generator to known outputs and checks the edges of its range and chance helpers.
 */
#include "midi/virtual/Rng.h"

#include <gtest/gtest.h>

namespace qvz {
namespace {

// The published algorithm from the state {1, 2, 3, 4}: any slip in it changes every seed.
TEST(Rng, MatchesTheReferenceXoshiro256StarStar) {
    // The first output can be worked by hand from the second word, 2: 2 * 5 = 10, rotated left by
    // 7 is 1280, times 9 is 11520.
    Rng rng = Rng::FromState(1, 2, 3, 4);
    EXPECT_EQ(rng.Next(), 11520u);
    EXPECT_EQ(rng.Next(), 0u);
    EXPECT_EQ(rng.Next(), 1509978240u);
    EXPECT_EQ(rng.Next(), 1215971899390074240u);
}

TEST(Rng, RangesHoldTheirBounds) {
    Rng rng(7);
    for (uint64_t bound : {uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{1000},
                           (uint64_t{1} << 63) + 1, UINT64_MAX}) {
        for (int k = 0; k < 200; ++k) {
            EXPECT_LT(rng.Below(bound), bound);
        }
    }
    EXPECT_EQ(rng.Below(0), 0u);
    bool sawLo = false, sawHi = false;
    // The seed is fixed, so whether both ends turn up in 200 draws never varies between runs.
    for (int k = 0; k < 200; ++k) {
        const uint64_t v = rng.Between(5, 7);
        EXPECT_TRUE(v >= 5 && v <= 7);
        sawLo = sawLo || v == 5;
        sawHi = sawHi || v == 7;
    }
    EXPECT_TRUE(sawLo && sawHi);
    EXPECT_FALSE(rng.Chance(0));
    EXPECT_TRUE(rng.Chance(1000));
}

} // namespace
} // namespace qvz
