/*
 * Compares the segments expected on each device with bytes fetched through a reader callback, and
 * checks both the totals and the text of the first difference. One map plays the memory: it starts
 * out equal, then has a byte changed, then loses that byte.
 */
#include "testing/rig/MemoryCheck.h"

#include <gtest/gtest.h>

namespace qvz {
namespace {

TEST(MemoryCheckTest, EveryExpectedByteMustBeThere) {
    const std::map<uint32_t, std::vector<MemorySegment>> expected = {
        {0, {MemorySegment{0x100, {1, 2, 3}}}},
        {2, {MemorySegment{0x0, {9}}, MemorySegment{0x10, {7, 7}}}},
    };
    std::map<uint32_t, std::map<uint32_t, uint8_t>> memory = {
        {0, {{0x100, 1}, {0x101, 2}, {0x102, 3}}}, {2, {{0x0, 9}, {0x10, 7}, {0x11, 7}}}};
    // Captures the map by reference, so the later edits show up in the next comparison without a
    // new reader.
    const MemoryReader read = [&memory](uint32_t device, uint32_t address, size_t length) {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < length; ++i) {
            auto it = memory[device].find(address + static_cast<uint32_t>(i));
            if (it == memory[device].end()) {
                // Stopping at the first gap returns fewer bytes than asked, which the comparison
                // must report as nothing found.
                break; // a short read
            }
            bytes.push_back(it->second);
        }
        return bytes;
    };

    MemoryComparison same = CompareMemory(expected, read);
    EXPECT_TRUE(same.equal);
    // Segments of 3, 1 and 2 bytes give 6 bytes in 3 segments on 2 devices.
    EXPECT_EQ(same.bytes, 6u);
    EXPECT_EQ(same.segments, 3u);
    EXPECT_EQ(same.devices, 2u);

    memory[2][0x11] = 0xFF;
    MemoryComparison differs = CompareMemory(expected, read);
    EXPECT_FALSE(differs.equal);
    EXPECT_EQ(differs.firstDifference, "device 2 at 00000011: 07 expected, FF found");

    memory[2].erase(0x11);
    EXPECT_EQ(CompareMemory(expected, read).firstDifference,
              "device 2 at 00000011: 07 expected, nothing found");
}

} // namespace
} // namespace qvz
