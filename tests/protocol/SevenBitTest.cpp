/*
 * Checks the packing that carries 8-bit data in bytes below 80: up to seven bytes travel with
 * their top bits collected in a byte ahead of them. Packing is compared with known results and by
 * a round trip, and unpacking is tried with too little room and with an incomplete last group.
 */
#include "protocol/SevenBit.h"
#include "tests/protocol/HexBytes.h"

#include <gtest/gtest.h>

namespace qvz {
namespace {

using test::HexBytes;

std::vector<uint8_t> Packed(const std::vector<uint8_t>& data) {
    // One byte more than promised, left at EE unless the packer writes too far.
    std::vector<uint8_t> out(PackedSize(data.size()) + 1, 0xEE);
    const size_t n = Pack7(data.data(), data.size(), out.data());
    EXPECT_EQ(n, PackedSize(data.size()));
    EXPECT_EQ(out[n], 0xEE) << "written past the packed size";
    out.resize(n);
    return out;
}

TEST(SevenBit, PacksGroupsBehindTheirTopBits) {
    struct Case {
        const char* data;
        const char* wire;
    };
    const Case cases[] = {
        {"", ""},
        {"80", "40 00"}, // top bit set, 00 on the wire
        {"7F", "00 7F"}, // top bit clear
        {"41 82 7F", "20 41 02 7F"},
        {"80 81 82 83 84 85 86", "7F 00 01 02 03 04 05 06"},          // one full group
        {"80 81 82 83 84 85 86 87", "7F 00 01 02 03 04 05 06 40 07"}, // 7 + 1
        {"01 02 03 04 05 06 07 FF", "00 01 02 03 04 05 06 07 40 7F"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Packed(HexBytes(c.data)), HexBytes(c.wire)) << c.data;
    }
}

TEST(SevenBit, FullPacketRoundTrips) {
    // 2450 is 350 times 7, so all groups are full and the size grows by one eighth byte each, to
    // 2800.
    std::vector<uint8_t> data(2450);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    const std::vector<uint8_t> wire = Packed(data);
    ASSERT_EQ(wire.size(), 2800u); // 350 groups of eight
    for (const uint8_t b : wire) {
        ASSERT_LE(b, 0x7F);
    }
    std::vector<uint8_t> back(data.size());
    EXPECT_EQ(Unpack7(wire.data(), wire.size(), back.data(), back.size()), data.size());
    EXPECT_EQ(back, data);
}

TEST(SevenBit, UnpackStopsAtCapacity) {
    const std::vector<uint8_t> wire = HexBytes("7F 00 01 02 03 04 05 06 40 07");
    // Room for five ends the unpacking in the middle of the first group; the vector has no space
    // for the other two.
    std::vector<uint8_t> out(5);
    EXPECT_EQ(Unpack7(wire.data(), wire.size(), out.data(), out.size()), 5u);
    EXPECT_EQ(out, HexBytes("80 81 82 83 84"));
    // A last group that holds only its top-bits byte yields nothing.
    const std::vector<uint8_t> ragged = HexBytes("7F 00 01 02 03 04 05 06 40");
    std::vector<uint8_t> all(10);
    EXPECT_EQ(Unpack7(ragged.data(), ragged.size(), all.data(), all.size()), 7u);
}

} // namespace
} // namespace qvz
