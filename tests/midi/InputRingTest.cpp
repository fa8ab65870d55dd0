#include "midi/InputRing.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvz {
namespace {

constexpr uint32_t kCapacity = CInputRing::kSize - 1;

std::vector<uint8_t> TakeAll(CInputRing& ring) {
    std::vector<uint8_t> bytes;
    for (uint8_t b = 0; ring.Take(b);) {
        bytes.push_back(b);
    }
    return bytes;
}

// The reader looked at a byte and was stopped before stepping past it; meanwhile the writer
// overran the ring `overruns` times and then wrote `after`. Once it steps, it must read exactly
// the bytes written since the last overrun, none from before.
TEST(InputRingTest, AReaderStoppedMidTakeResumesAfterTheOverrun) {
    struct Case {
        int overruns;
        std::vector<uint8_t> after;
    };
    const Case cases[] = {
        {1, {}},
        {1, {0xA1, 0xA2, 0xA3}},
        {2, {0xB1}},
        {3, std::vector<uint8_t>(1000, 0xC4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overruns);
        CInputRing ring;
        // Start somewhere inside the ring, so positions wrap.
        for (uint32_t i = 0; i < 77777; ++i) {
            ASSERT_TRUE(ring.Put(0));
        }
        ASSERT_EQ(TakeAll(ring).size(), 77777u);

        for (uint32_t i = 0; i < kCapacity; ++i) {
            ASSERT_TRUE(ring.Put(static_cast<uint8_t>(i)));
        }
        CInputRing::Look look;
        ASSERT_TRUE(ring.Peek(look));
        EXPECT_EQ(look.value, 0);
        for (int n = 0; n < c.overruns; ++n) {
            bool overran = false;
            for (uint32_t i = 0; i <= kCapacity && !overran; ++i) {
                overran = !ring.Put(0xEE);
            }
            ASSERT_TRUE(overran);
        }
        for (uint8_t b : c.after) {
            ASSERT_TRUE(ring.Put(b));
        }
        ring.Step(look);
        EXPECT_EQ(TakeAll(ring), c.after);
        ASSERT_TRUE(ring.Put(0x5A)); // and it goes on from there
        EXPECT_EQ(TakeAll(ring), std::vector<uint8_t>{0x5A});
    }
}

} // namespace
} // namespace qvz
