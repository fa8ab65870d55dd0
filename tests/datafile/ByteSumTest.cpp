#include "datafile/ByteSum.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

namespace qvz {
namespace {

// Every kernel this processor has against the plain loop at every start alignment, at lengths
// on both sides of the chunk and vector boundaries, on bytes of FF (the largest lane sums)
// and on noise.
TEST(ByteSum, EveryKernelEqualsThePlainSumAtEveryAlignmentAndEdgeLength) {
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
    std::vector<ByteSumKernel> kernels;
    for (const ByteSumKernel k :
         {ByteSumKernel::Portable, ByteSumKernel::Sse2, ByteSumKernel::Avx2}) {
        if (ByteSumKernelAvailable(k)) {
            kernels.push_back(k);
        }
    }
    for (const Fill& fill : fills) {
        for (size_t start = 0; start < 33; ++start) {
            for (size_t length : lengths) {
                const uint8_t* from = fill.bytes.data() + start;
                const uint32_t plain = std::accumulate(from, from + length, uint32_t{0});
                ASSERT_EQ(ByteSum(from, length), plain)
                    << fill.what << ", start " << start << ", length " << length;
                for (const ByteSumKernel k : kernels) {
                    ASSERT_EQ(ByteSumWith(k, from, length), plain)
                        << "kernel " << static_cast<int>(k) << ", " << fill.what << ", start "
                        << start << ", length " << length;
                }
            }
        }
    }
#if defined(__x86_64__) && defined(__GNUC__)
    // Every x86-64 processor has SSE2; ByteSum takes the fastest kernel there is.
    EXPECT_TRUE(ByteSumKernelAvailable(ByteSumKernel::Sse2));
    EXPECT_NE(ChosenByteSumKernel(), ByteSumKernel::Portable);
#endif
}

// Past 2^32 bytes' worth of sum the total wraps, as the file's checksum does.
TEST(ByteSum, WrapsModulo2To32) {
    const std::vector<uint8_t> ff(1u << 24, 0xFF); // sums to 0xFEFFFF00 per copy
    uint32_t expected = 0;
    for (int copy = 0; copy < 2; ++copy) {
        expected += 0xFFu * (1u << 24);
    }
    std::vector<uint8_t> twice(ff);
    twice.insert(twice.end(), ff.begin(), ff.end());
    for (const ByteSumKernel k :
         {ByteSumKernel::Portable, ByteSumKernel::Sse2, ByteSumKernel::Avx2}) {
        EXPECT_EQ(ByteSumWith(k, twice.data(), twice.size()), expected) << static_cast<int>(k);
    }
}

} // namespace
} // namespace qvz
