/*
 * Pins the text form of timed messages and peer actions. SEND lines are formatted and parsed back,
 * while DONE, REPLY, UNPLUG and REPLUG lines are sorted into done, action or malformed under given
 * limits. Formatted actions must survive that same parser. The line reader is tested apart from
 * the parsers: it has to rebuild whole lines from chunks cut at arbitrary places.
 */
#include "testing/peer/BridgeLines.h"

#include <gtest/gtest.h>

namespace qvz {
namespace {

TEST(BridgeLines, SendLineCarriesTheTimeAndUpperCaseHexAndReadsBack) {
    const uint8_t bytes[] = {0xF0, 0x7D, 0x0a, 0xF7};
    EXPECT_EQ(FormatSendLine(123456, bytes, sizeof bytes), "SEND 123456 F07D0AF7");

    // Parsing is looser than formatting: hex digits of either case are accepted and a trailing
    // carriage return is dropped.
    uint64_t t = 0;
    std::vector<uint8_t> read;
    ASSERT_TRUE(ParseSendLine("SEND 77 F07d0AF7\r", t, read));
    EXPECT_EQ(t, 77u);
    EXPECT_EQ(read, (std::vector<uint8_t>{0xF0, 0x7D, 0x0A, 0xF7}));
    // The last line has two blanks but just one field after SEND, so the time or the bytes are
    // missing.
    for (const char* bad : {"SEND 77", "SEND x F0F7", "SEND 1 F0F", "QUIT", "SEND  F0F7"}) {
        EXPECT_FALSE(ParseSendLine(bad, t, read)) << bad;
    }
}

TEST(BridgeLines, PeerLinesWithinTheReadersLimits) {
    struct Case {
        const char* line;
        BridgeLine result;
        PeerAction::Kind kind;
        uint32_t delayMs;
        std::vector<uint8_t> bytes;
    };
    using K = PeerAction::Kind;
    using L = BridgeLine;
    // The kind, delay and bytes in the DONE and malformed rows are fillers; the loop compares them
    // only for actions.
    const Case cases[] = {
        {"DONE", L::Done, K::Reply, 0, {}},
        {"DONE\r", L::Done, K::Reply, 0, {}},
        {"REPLY 0 F07D5003000042F7",
         L::Action,
         K::Reply,
         0,
         {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x00, 0x42, 0xF7}},
        {"REPLY  15\tf0a1", L::Action, K::Reply, 15, {0xF0, 0xA1}},
        {"UNPLUG 0", L::Action, K::Unplug, 0, {}},
        {"REPLUG 60000", L::Action, K::Replug, 60000, {}},
        {"REPLUG 60001", L::Malformed, K::Reply, 0, {}},               // past the delay limit
        {"REPLY 5 F0F7F7F7F7F7F7F7F7", L::Malformed, K::Reply, 0, {}}, // past the reply limit
        {"UNPLUG 4294967296", L::Malformed, K::Reply, 0, {}},          // past 32 bits
        {"REPLY 5", L::Malformed, K::Reply, 0, {}},
        {"REPLY 5 F0F", L::Malformed, K::Reply, 0, {}},  // odd digit count
        {"REPLY 5 F0G7", L::Malformed, K::Reply, 0, {}}, // not hex
        {"REPLY -1 F0F7", L::Malformed, K::Reply, 0, {}},
        {"REPLY 1x F0F7", L::Malformed, K::Reply, 0, {}},
        {"DONE 1", L::Malformed, K::Reply, 0, {}},
        {"UNPLUG", L::Malformed, K::Reply, 0, {}},
        {"SEND 0 F0F7", L::Malformed, K::Reply, 0, {}},
        {"", L::Malformed, K::Reply, 0, {}},
        {"done", L::Malformed, K::Reply, 0, {}},
    };
    // Both bounds are inclusive: delay 60000 and the eight-byte reply pass, 60001 and nine bytes
    // are malformed.
    const BridgeLimits limits{60000, 8};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        PeerAction action;
        ASSERT_EQ(ParseBridgeLine(c.line, limits, action), c.result);
        if (c.result == BridgeLine::Action) {
            EXPECT_EQ(action.kind, c.kind);
            EXPECT_EQ(action.delayMs, c.delayMs);
            EXPECT_EQ(action.bytes, c.bytes);
        }
    }
    // Without limits: any 32-bit delay.
    PeerAction action;
    // One more, as in the table's 4294967296, would wrap to 0 in 32 bits, so the parser has to
    // notice the overflow.
    ASSERT_EQ(ParseBridgeLine("UNPLUG 4294967295", BridgeLimits{}, action), BridgeLine::Action);
    EXPECT_EQ(action.delayMs, 4294967295u);
}

TEST(BridgeLines, ActionLinesReadBackAndTheOthersHaveNone) {
    const PeerAction actions[] = {{PeerAction::Kind::Reply, 9, {0xF0, 0x01, 0xF7}},
                                  {PeerAction::Kind::Unplug, 50},
                                  {PeerAction::Kind::Replug, 0}};
    for (const PeerAction& a : actions) {
        const std::string line = FormatActionLine(a);
        PeerAction back;
        ASSERT_EQ(ParseBridgeLine(line, BridgeLimits{}, back), BridgeLine::Action) << line;
        EXPECT_EQ(back.kind, a.kind);
        EXPECT_EQ(back.delayMs, a.delayMs);
        EXPECT_EQ(back.bytes, a.bytes);
    }
    // These kinds have no line form; the empty string says so.
    EXPECT_EQ(FormatActionLine({PeerAction::Kind::ShortMessage, 5}), "");
    EXPECT_EQ(FormatActionLine({PeerAction::Kind::DeviceChange, 5}), "");
}

TEST(BridgeLines, ReaderJoinsChunksAndRefusesEndlessLines) {
    // The limit of 8 holds for a line, not for the buffered total: DO and the next chunk make ten
    // characters, yet neither DONE nor REPLY is too long.
    LineReader reader(8);
    std::string line;
    reader.Feed("DO", 2);
    EXPECT_FALSE(reader.Next(line));
    reader.Feed("NE\nREPLY", 8);
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line, "DONE");
    EXPECT_FALSE(reader.Next(line));
    reader.Feed(" 1\n", 3);
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line, "REPLY 1");

    // Nine characters without a line end turn the reader bad at once, and the newline fed
    // afterwards must not release them.
    reader.Feed("123456789", 9);
    EXPECT_FALSE(reader.Next(line));
    EXPECT_TRUE(reader.Bad());
    reader.Feed("\n", 1);
    EXPECT_FALSE(reader.Next(line));
}

} // namespace
} // namespace qvz
