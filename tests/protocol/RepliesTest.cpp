/*
 * Checks both ends of the reply format: the readers that recognise a reply and pick out its
 * command, status or model text, and the builders that a simulated device uses to produce replies.
 * Readers get hex text turned into bytes along with an explicit length, and they must respect that
 * length. Builders are compared byte for byte.
 */
#include "protocol/Replies.h"
#include "tests/protocol/HexBytes.h"

#include <gtest/gtest.h>

namespace qvz {
namespace {

using test::HexBytes;
using test::HexString;

TEST(Replies, FrameTest) {
    struct Case {
        const char* bytes;
        bool accepted;
    };
    // The test looks at positions 0 to 3: F0, 7D, a high nibble of 5 and exactly 03. Position 3 is
    // compared whole, which is why 13 is refused.
    const Case cases[] = {
        {"F0 7D 50 03 00 01 41 01 F7", true},
        {"F0 7D 5F 03 00 01 41 01 F7", true}, // low nibble of position 2 not examined
        {"F0 7D 55 03 F7 01 41 01 F7", true}, // position 4 not examined
        {"F0 7D 50 03", true},                // four bytes are enough for the test
        {"F0 7D 4F 03 00 01 41 01 F7", false},
        {"F0 7D 60 03 00 01 41 01 F7", false},
        {"F0 7D 50 02 00 01 41 01 F7", false},
        {"F0 7D 50 13 00 01 41 01 F7", false},
        {"F0 7E 50 03 00 01 41 01 F7", false}, // another maker
        {"F1 7D 50 03 00 01 41 01 F7", false},
        {"F0 7D 50", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> msg = HexBytes(c.bytes);
        EXPECT_EQ(PassesFrameTest(msg.data(), msg.size()), c.accepted) << c.bytes;
    }
}

TEST(Replies, ReadersGiveMinusOneWhenTooShort) {
    const std::vector<uint8_t> msg = HexBytes("F0 7D 50 03 00 03 40 02 F7");
    EXPECT_EQ(ReplyCommand(msg.data(), msg.size()), 0x03);
    EXPECT_EQ(ReplySubCommand(msg.data(), msg.size()), 0x40);
    EXPECT_EQ(ReplyStatus(msg.data(), msg.size()), 0x02);
    // Command, sub-command and status sit at positions 5, 6 and 7. Each length here is one too
    // short for its field, although the bytes are there in memory.
    EXPECT_EQ(ReplyStatus(msg.data(), 7), -1);
    EXPECT_EQ(ReplySubCommand(msg.data(), 6), -1);
    EXPECT_EQ(ReplyCommand(msg.data(), 5), -1);
}

TEST(Replies, ModelText) {
    // The 41 after the F7 must not become part of the name.
    const std::vector<uint8_t> nv10 = HexBytes("F0 7D 50 03 00 00 42 4E 56 31 30 F7 41");
    EXPECT_EQ(ReadModelText(nv10.data(), nv10.size()), "NV10");
    const std::vector<uint8_t> empty = HexBytes("F0 7D 50 03 00 00 42 F7");
    EXPECT_EQ(ReadModelText(empty.data(), empty.size()), "");
    const std::vector<uint8_t> unended = HexBytes("F0 7D 50 03 00 00 42 4E 56");
    EXPECT_EQ(ReadModelText(unended.data(), unended.size()), "NV");

    std::vector<uint8_t> longer = HexBytes("F0 7D 50 03 00 00 42");
    for (int i = 0; i < 120; ++i) {
        longer.push_back(static_cast<uint8_t>('A' + i % 26));
    }
    longer.push_back(0xF7);
    const std::string text = ReadModelText(longer.data(), longer.size());
    // The text is cut to 104 characters; the last has index 103, and 103 % 26 = 25 makes it Z.
    ASSERT_EQ(text.size(), kMaxModelNameLength);
    EXPECT_EQ(text.back(), 'A' + 103 % 26); // positions 7 to 110
}

TEST(Replies, DeviceSideBuilders) {
    // The EE filling shows up in the comparison if a builder counts a byte it did not write.
    std::vector<uint8_t> out(64, 0xEE);
    out.resize(BuildStatusReply(0x03, 0x40, 0x02, out.data()));
    EXPECT_EQ(HexString(out), "F0 7D 50 03 00 03 40 02 F7");

    out.assign(64, 0xEE);
    out.resize(BuildModelReply("NV10", out.data()));
    EXPECT_EQ(HexString(out), "F0 7D 50 03 00 00 42 4E 56 31 30 F7");

    const std::vector<uint8_t> data = HexBytes("41 82 7F");
    out.assign(64, 0xEE);
    out.resize(BuildAreaDataReply(data.data(), data.size(), out.data()));
    EXPECT_EQ(HexString(out), "F0 7D 50 03 00 03 41 20 41 02 7F 3E F7");

    out.assign(64, 0xEE);
    // Without data there is no group, and the checksum of nothing is 00.
    out.resize(BuildAreaDataReply(data.data(), 0, out.data()));
    EXPECT_EQ(HexString(out), "F0 7D 50 03 00 03 41 00 F7");
}

} // namespace
} // namespace qvz
