/*
 * Checks a set of merged byte ranges and a sparse memory with a fill value, both inside the 32-bit
 * address space and at its upper edge.
 */
#include "instrument/PagedMemory.h"
#include "instrument/RangeSet.h"

#include <gtest/gtest.h>

namespace qvz {
namespace {

TEST(RangeSet, MergesOverlappingAndTouchingRanges) {
    struct Case {
        const char* name;
        std::vector<ByteRange> added;
        std::vector<ByteRange> expected;
    };
    // Ranges are half open, so 10-20 and 20-30 touch and join. An end may be 2^32, which needs
    // more than 32 bits, and it does not join a range that starts at 0.
    const Case cases[] = {
        {"disjoint stay apart", {{10, 20}, {30, 40}, {0, 5}}, {{0, 5}, {10, 20}, {30, 40}}},
        {"touching join", {{10, 20}, {20, 30}, {0, 10}}, {{0, 30}}},
        {"overlap", {{10, 20}, {15, 25}}, {{10, 25}}},
        {"inside", {{10, 40}, {20, 30}}, {{10, 40}}},
        {"one covers many", {{10, 12}, {20, 22}, {30, 32}, {5, 31}}, {{5, 32}}},
        {"empty ranges ignored", {{10, 10}, {20, 15}}, {}},
        {"up to 2^32", {{0xFFFFFF00, 0x100000000}, {0, 1}}, {{0, 1}, {0xFFFFFF00, 0x100000000}}},
    };
    for (const Case& c : cases) {
        RangeSet set;
        for (const ByteRange& r : c.added) {
            set.Add(r.begin, r.end);
        }
        EXPECT_EQ(set.Ranges(), c.expected) << c.name;
    }
}

TEST(PagedMemory, SparsePagesWithFill) {
    PagedMemory memory(0xFF);
    std::vector<uint8_t> data(10000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i);
    }
    // The bytes land at 4090 to 14089, over the edges at 4096, 8192 and 12288, hence four pages.
    // The read below takes one more byte on either side to catch the fill.
    memory.Write(4090, data.data(), data.size()); // across three page edges
    std::vector<uint8_t> back(data.size() + 2);
    memory.Read(4089, back.size(), back.data());
    EXPECT_EQ(back.front(), 0xFF);
    EXPECT_EQ(back.back(), 0xFF);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin() + 1));
    EXPECT_EQ(memory.PageCount(), 4u);

    memory.Write(0xFFFFFFFF, data.data(), 3); // only the last byte of the space holds
    uint8_t edge[3] = {};
    memory.Read(0xFFFFFFFE, 3, edge);
    EXPECT_EQ(edge[0], 0xFF);
    EXPECT_EQ(edge[1], 0x00);
    // Had the write and the read both wrapped round to address 0, this would be data[1], which is
    // 01.
    EXPECT_EQ(edge[2], 0xFF);
    EXPECT_EQ(memory.PageCount(), 5u);
}

} // namespace
} // namespace qvz
