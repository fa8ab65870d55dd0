/*
 * Checks the text lines that pass between the driver and its peer, in both directions. Sends and
 * actions are formatted on one side and parsed on the other, so the tests hold each pair to the
 * same format and also compare with literal lines. LineReader stands before the parsers: it joins
 * raw chunks and hands out lines without their newline, which is the form the parsers are given
 * here.
 */
#include "tests/wine/winevmidi/BridgeLines.h"

#include <gtest/gtest.h>

namespace qvz::vmidi {
namespace {

TEST(BridgeLines, SendLineCarriesTheTimeAndUpperCaseHex) {
    const uint8_t bytes[] = {0xF0, 0x7D, 0x0A, 0xF7};
    EXPECT_EQ(FormatSendLine(1234, bytes, sizeof bytes), "SEND 1234 F07D0AF7\n");
}

TEST(BridgeLines, PeerSideReadsSendsAndWritesActionsTheDriverReadsBack) {
    uint64_t t = 0;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ParseSendLine("SEND 77 F07d0AF7\r", t, bytes));
    EXPECT_EQ(t, 77u);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xF0, 0x7D, 0x0A, 0xF7}));
    // In order: no bytes, a time that is no number, an odd count of hex digits, another word, and
    // an empty time field between two spaces.
    for (const char* bad : {"SEND 77", "SEND x F0F7", "SEND 1 F0F", "QUIT", "SEND  F0F7"}) {
        EXPECT_FALSE(ParseSendLine(bad, t, bytes)) << bad;
    }
    const PeerAction actions[] = {{PeerAction::Kind::Reply, 9, {0xF0, 0x01, 0xF7}},
                                  {PeerAction::Kind::Unplug, 50, {}},
                                  {PeerAction::Kind::Replug, 0, {}}};
    for (const PeerAction& a : actions) {
        std::string line = FormatActionLine(a);
        ASSERT_EQ(line.back(), '\n');
        // The formatter ends its line with a newline, which has to go before parsing, as
        // LineReader would have removed it.
        line.pop_back();
        PeerAction back;
        ASSERT_EQ(ParseBridgeLine(line, 16, back), BridgeLine::Action) << line;
        EXPECT_EQ(back.kind, a.kind);
        EXPECT_EQ(back.delayMs, a.delayMs);
        EXPECT_EQ(back.bytes, a.bytes);
    }
}

TEST(BridgeLines, PeerLines) {
    struct Case {
        const char* line;
        BridgeLine result;
        PeerAction::Kind kind;
        uint32_t delayMs;
        std::vector<uint8_t> bytes;
    };
    using K = PeerAction::Kind;
    const Case cases[] = {
        {"DONE", BridgeLine::Done, K::Reply, 0, {}},
        {"DONE\r", BridgeLine::Done, K::Reply, 0, {}},
        {"REPLY 5 F07d01F7", BridgeLine::Action, K::Reply, 5, {0xF0, 0x7D, 0x01, 0xF7}},
        {"UNPLUG 0", BridgeLine::Action, K::Unplug, 0, {}},
        {"REPLUG 60000", BridgeLine::Action, K::Replug, 60000, {}},
        {"REPLUG 60001", BridgeLine::Malformed, K::Reply, 0, {}},
        {"REPLY 5", BridgeLine::Malformed, K::Reply, 0, {}},
        {"REPLY 5 F0F", BridgeLine::Malformed, K::Reply, 0, {}},
        {"REPLY 5 F0G7", BridgeLine::Malformed, K::Reply, 0, {}},
        {"REPLY -1 F0F7", BridgeLine::Malformed, K::Reply, 0, {}},
        {"REPLY 5 F0F7F7F7F7", BridgeLine::Malformed, K::Reply, 0, {}}, // above the limit
        {"DONE 1", BridgeLine::Malformed, K::Reply, 0, {}},
        {"UNPLUG", BridgeLine::Malformed, K::Reply, 0, {}},
        {"", BridgeLine::Malformed, K::Reply, 0, {}},
        {"done", BridgeLine::Malformed, K::Reply, 0, {}},
    };
    for (const Case& c : cases) {
        PeerAction action;
        // The limit is 4 bytes here. F07d01F7 is exactly four and passes, while F0F7F7F7F7 is five
        // and is malformed.
        EXPECT_EQ(ParseBridgeLine(c.line, 4, action), c.result) << c.line;
        // The action is compared only for lines that yield one. In the other rows the kind, delay
        // and bytes are fillers that nothing checks.
        if (c.result == BridgeLine::Action) {
            EXPECT_EQ(action.kind, c.kind) << c.line;
            EXPECT_EQ(action.delayMs, c.delayMs) << c.line;
            EXPECT_EQ(action.bytes, c.bytes) << c.line;
        }
    }
}

TEST(BridgeLines, ReaderJoinsChunksAndRefusesEndlessLines) {
    LineReader reader(8);
    std::string line;
    reader.Feed("DO", 2);
    EXPECT_FALSE(reader.Next(line));
    // This chunk ends one line and begins the next. DONE can be taken at once, but REPLY has to
    // wait for its newline.
    reader.Feed("NE\nREPLY", 8);
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line, "DONE");
    EXPECT_FALSE(reader.Next(line));
    reader.Feed(" 1\n", 3);
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line, "REPLY 1");

    // Nine bytes without a newline exceed the limit of 8, so the reader turns bad without waiting
    // for the end of the line.
    reader.Feed("123456789", 9);
    EXPECT_FALSE(reader.Next(line));
    EXPECT_TRUE(reader.Bad());
    // The late newline does not revive the reader: the overlong line is never handed out, not even
    // in part.
    reader.Feed("\n", 1);
    EXPECT_FALSE(reader.Next(line));
}

} // namespace
} // namespace qvz::vmidi
