// Found by qvz-faultsim (seed 4 and 255 others of the first 10,000): a reply that shares one
// input buffer with more than a drain's worth of foreign bytes waited for a notice that never
// came, and the install timed out with its answer already received.
#include "RegressionRig.h"

#include <gtest/gtest.h>

namespace qvz::test {
namespace {

std::vector<uint8_t> OverlongSysEx(size_t dataBytes) {
    std::vector<uint8_t> bytes = {0xF0, 0x41, 0x10, 0x42};
    bytes.insert(bytes.end(), dataBytes, 0x55);
    bytes.push_back(0xF7);
    return bytes;
}

TEST(StrandedReply, AnswerBehindOverlongForeignSysExIsRead) {
    // Long enough that one drain ends inside the answer, and long enough to hold several.
    for (size_t foreignBytes : {4090u, 4200u, 9000u}) {
        const RegressionRun run =
            RunInstall("stranded-" + std::to_string(foreignBytes),
                       [&](RequestKind kind, uint32_t number, std::vector<uint8_t>& buffer) {
                           if (kind == RequestKind::Packet && number == 1) {
                               std::vector<uint8_t> both = OverlongSysEx(foreignBytes);
                               both.insert(both.end(), buffer.begin(), buffer.end());
                               buffer = both;
                           }
                       });
        EXPECT_EQ(std::string(EndingName(run.ending.ending)), "completed") << foreignBytes;
        EXPECT_TRUE(run.ending.problems.empty()) << run.ending.problems.front();
        EXPECT_EQ(run.memoryDifference, "");
    }
}

} // namespace
} // namespace qvz::test
