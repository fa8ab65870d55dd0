#include "datafile/ByteSum.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

namespace qvz {
namespace {

// The chunked sum against the plain loop at every start alignment, at lengths on both sides
// of the chunk and vector boundaries, on bytes of FF (the largest lane sums) and on noise.
TEST(ByteSum, EqualsThePlainSumAtEveryAlignmentAndEdgeLength) {
    struct Fill {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Fill> fills = {{"FF", std::vector<uint8_t>(70000, 0xFF)},
                               {"noise", std::vector<uint8_t>(70000)}};
    std::mt19937 rng(29);
    for (uint8_t& b : fills[1].bytes) {
        b = static_cast<uint8_t>(rng());
    }
    const size_t lengths[] = {0,   1,   7,   8,   15,  16,   17,   31,   32,   33,    255,
                              256, 257, 511, 512, 513, 1023, 4099, 8191, 8192, 65613, 69000};
    for (const Fill& fill : fills) {
        for (size_t start = 0; start < 16; ++start) {
            for (size_t length : lengths) {
                const uint8_t* from = fill.bytes.data() + start;
                ASSERT_EQ(ByteSum(from, length), std::accumulate(from, from + length, uint32_t{0}))
                    << fill.what << ", start " << start << ", length " << length;
            }
        }
    }
}

} // namespace
} // namespace qvz
