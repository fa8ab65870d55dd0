/*
 * Checks how the reply to an area read is unpacked into a fixed-size buffer. Replies are either
 * written out as hex or built from data, then decoded into a buffer filled with a marker, so both
 * the decoded bytes and the untouched rest can be judged. A bad checksum does not change the
 * count: it shows only in the first byte, which is complemented. Oversized replies must stop at
 * the buffer's end.
 */
#include "protocol/Replies.h"
#include "protocol/SevenBit.h"
#include "tests/protocol/HexBytes.h"

#include <gtest/gtest.h>

namespace qvz {
namespace {

using test::HexBytes;
using test::HexString;

constexpr uint8_t kEarlier = 0xAA; // what the area buffer held before

// Decodes from a buffer of exactly the reply's size into one of exactly kAreaBufferSize, so
// that the address sanitizer sees any read or write outside them.
struct Decoded {
    size_t count;
    std::vector<uint8_t> area;
};
Decoded Decode(const std::vector<uint8_t>& reply) {
    // HexBytes grows its vector by push_back and may leave spare capacity; the copy is allocated
    // afresh, which puts the end of the memory at the end of the reply.
    const std::vector<uint8_t> msg(reply);
    Decoded d{0, std::vector<uint8_t>(kAreaBufferSize, kEarlier)};
    d.count = DecodeAreaReply(msg.data(), msg.size(), d.area.data());
    return d;
}

TEST(AreaReplyDecode, WellFormedAndMalformedReplies) {
    struct Case {
        const char* name;
        const char* reply;
        const char* decoded; // the first bytes of the area afterwards
        size_t count;
    };
    // The checksum covers the data bytes without the top-bits byte: 41 + 02 + 7F + 3E = 100, whose
    // low seven bits are 0. In the trailing-group row, 6B does fit the sum 15 of the seven data
    // bytes, so it is the empty group that makes the reply fail and turns 80 into 7F. The AA
    // closing a row shows that nothing was written after the decoded bytes.
    const Case cases[] = {
        {"worked example", "F0 7D 50 03 00 03 41 20 41 02 7F 3E F7", "41 82 7F AA", 3},
        {"bytes after the F7 are not read", "F0 7D 50 03 00 03 41 20 41 02 7F 3E F7 20 41 F7",
         "41 82 7F AA", 3},
        {"F7 at position 7: untouched", "F0 7D 50 03 00 03 41 F7", "AA AA", 0},
        {"failed checksum complements the first byte", "F0 7D 50 03 00 03 41 20 41 02 7F 3F F7",
         "BE 82 7F AA", 3},
        {"checksum byte above 7F fails", "F0 7D 50 03 00 03 41 20 41 02 7F BE F7", "BE 82 7F AA",
         3},
        {"only a checksum: nothing decoded", "F0 7D 50 03 00 03 41 00 F7", "AA", 0},
        {"a group without data ends the decode, untouched", "F0 7D 50 03 00 03 41 20 3E F7", "AA",
         0},
        {"a trailing group without data fails the check",
         "F0 7D 50 03 00 03 41 7F 00 01 02 03 04 05 06 00 6B F7", "7F 81 82 83 84 85 86 AA", 7},
        {"no F7: the end of the bytes ends the reply", "F0 7D 50 03 00 03 41 20 41 02 7F 3E",
         "41 82 7F AA", 3},
        {"cut short: the last byte taken as checksum fails", "F0 7D 50 03 00 03 41 20 41 02",
         "BE AA", 1},
        {"header only", "F0 7D 50 03 00 03 41", "AA", 0},
        {"shorter than the header", "F0 7D 50", "AA", 0},
        {"nothing", "", "AA", 0},
    };
    for (const Case& c : cases) {
        const Decoded d = Decode(HexBytes(c.reply));
        const std::vector<uint8_t> expected = HexBytes(c.decoded);
        EXPECT_EQ(d.count, c.count) << c.name;
        EXPECT_EQ(
            HexString({d.area.begin(), d.area.begin() + static_cast<ptrdiff_t>(expected.size())}),
            HexString(expected))
            << c.name;
    }
}

std::vector<uint8_t> AreaReply(const std::vector<uint8_t>& data) {
    // Nine bytes surround the packed data: seven of header, the checksum and the F7.
    std::vector<uint8_t> reply(9 + PackedSize(data.size()));
    reply.resize(BuildAreaDataReply(data.data(), data.size(), reply.data()));
    return reply;
}

TEST(AreaReplyDecode, LargestReplyRoundTrips) {
    std::vector<uint8_t> data(kMaxAreaBytes);
    for (size_t i = 0; i < data.size(); ++i) {
        // The i >> 8 term keeps the pattern from repeating every 256 bytes, so data shifted by
        // such a block would be noticed.
        data[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    }
    const std::vector<uint8_t> reply = AreaReply(data);
    ASSERT_EQ(reply.size(), kMaxReplyBytes);
    const Decoded d = Decode(reply);
    ASSERT_EQ(d.count, data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), d.area.begin()));
    EXPECT_EQ(d.area[kMaxAreaBytes], kEarlier);
}

TEST(AreaReplyDecode, NeverWritesPastTheAreaBuffer) {
    for (const size_t n : {kAreaBufferSize, kAreaBufferSize + 1, size_t{5000}}) {
        const std::vector<uint8_t> data(n, 0x85);
        const Decoded d = Decode(AreaReply(data));
        EXPECT_EQ(d.count, kAreaBufferSize) << n;
        // Exactly a buffer's worth is intact; more is malformed and must not pass for intact.
        EXPECT_EQ(d.area[0], n == kAreaBufferSize ? 0x85 : 0x7A) << n;
        // Only the first byte is complemented; the last one in the buffer still holds data.
        EXPECT_EQ(d.area[kAreaBufferSize - 1], 0x85) << n;
    }
}

} // namespace
} // namespace qvz
