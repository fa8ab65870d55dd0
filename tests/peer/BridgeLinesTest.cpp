/*
 * Checks the line grammar that two ends of a MIDI bridge speak: SEND lines one way, and REPLY,
 * UNPLUG, REPLUG and DONE lines the other. Tables pair each line with its expected verdict, and
 * the formatters are checked by feeding their output to the parsers. ReadAnswer drives
 * ReadBridgeAnswer from a vector in place of a stream, so a test can see how many lines were
 * taken. The LineReader tests cover the layer below, where chunks of bytes become lines.
 */
#include "testing/peer/BridgeLines.h"

#include <gtest/gtest.h>

namespace qvz {
namespace {

TEST(BridgeLines, SendLineCarriesTheTimeAndUpperCaseHexAndReadsBack) {
    const uint8_t bytes[] = {0xF0, 0x7D, 0x0a, 0xF7};
    EXPECT_EQ(FormatSendLine(123456, bytes, sizeof bytes), "SEND 123456 F07D0AF7");

    uint64_t t = 0;
    std::vector<uint8_t> read;
    // Parsing takes more than formatting writes: digits of either case and one trailing carriage
    // return are accepted, so "F07d0AF7\r" still gives four bytes.
    ASSERT_TRUE(ParseSendLine("SEND 77 F07d0AF7\r", t, read));
    EXPECT_EQ(t, 77u);
    EXPECT_EQ(read, (std::vector<uint8_t>{0xF0, 0x7D, 0x0A, 0xF7}));
    // In turn: no bytes, a time that is not decimal, an odd digit, another verb, no time, then a
    // blank that is doubled, replaced by a tab, in front or behind. Only the return value is
    // checked, so nothing here promises what t and read hold after a refusal.
    for (const char* bad : {"SEND 77", "SEND x F0F7", "SEND 1 F0F", "QUIT", "SEND  F0F7",
                            "SEND 77  F0F7", "SEND\t77 F0F7", " SEND 77 F0F7", "SEND 77 F0F7 "}) {
        EXPECT_FALSE(ParseSendLine(bad, t, read)) << bad;
    }
}

// One grammar for both ends: what qvz-sim takes, the Windows test driver takes, and no more.
TEST(BridgeLines, PeerLinesOfTheOneGrammar) {
    struct Case {
        std::string line;
        BridgeLine result;
        // This field and the two after it are compared only when result is Action; in the Done and
        // Malformed rows they are fillers.
        PeerAction::Kind kind;
        uint32_t delayMs;
        std::vector<uint8_t> bytes;
    };
    using K = PeerAction::Kind;
    using L = BridgeLine;
    // Exactly at the limit: two digits make one byte, so 2 * kBridgeMaxMessageBytes letters 'A'
    // decode to kBridgeMaxMessageBytes bytes of 0xAA. The row that appends "AA" is one byte over.
    const std::string longest = "REPLY 0 " + std::string(2 * kBridgeMaxMessageBytes, 'A');
    const Case cases[] = {
        {"DONE", L::Done, K::Reply, 0, {}},
        {"DONE\r", L::Done, K::Reply, 0, {}},
        {"REPLY 0 F07D5003000042F7",
         L::Action,
         K::Reply,
         0,
         {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x00, 0x42, 0xF7}},
        {"REPLY 15 f0a1\r", L::Action, K::Reply, 15, {0xF0, 0xA1}},
        {"UNPLUG 0", L::Action, K::Unplug, 0, {}},
        {"REPLUG 300000", L::Action, K::Replug, 300000, {}},
        {longest, L::Action, K::Reply, 0, std::vector<uint8_t>(kBridgeMaxMessageBytes, 0xAA)},
        {longest + "AA", L::Malformed, K::Reply, 0, {}},      // past the message limit
        {"REPLUG 300001", L::Malformed, K::Reply, 0, {}},     // past the delay limit
        {"UNPLUG 4294967296", L::Malformed, K::Reply, 0, {}}, // past 32 bits
        {"REPLY  15 f0a1", L::Malformed, K::Reply, 0, {}},    // doubled blank
        {"REPLY\t15 f0a1", L::Malformed, K::Reply, 0, {}},    // tab
        {"REPLY 15\tf0a1", L::Malformed, K::Reply, 0, {}},
        {" DONE", L::Malformed, K::Reply, 0, {}}, // blank in front
        {"DONE ", L::Malformed, K::Reply, 0, {}}, // and behind
        {"UNPLUG 5 ", L::Malformed, K::Reply, 0, {}},
        {"DONE\r\r", L::Malformed, K::Reply, 0, {}},
        {"REPLY 5", L::Malformed, K::Reply, 0, {}},
        {"REPLY 5 F0F", L::Malformed, K::Reply, 0, {}},  // odd digit count
        {"REPLY 5 F0G7", L::Malformed, K::Reply, 0, {}}, // not hex
        {"REPLY -1 F0F7", L::Malformed, K::Reply, 0, {}},
        {"REPLY +1 F0F7", L::Malformed, K::Reply, 0, {}},
        {"REPLY 1x F0F7", L::Malformed, K::Reply, 0, {}},
        {"REPLY 1 F0F7 F7", L::Malformed, K::Reply, 0, {}},
        {"DONE 1", L::Malformed, K::Reply, 0, {}},
        {"UNPLUG", L::Malformed, K::Reply, 0, {}},
        {"SEND 0 F0F7", L::Malformed, K::Reply, 0, {}},
        {"", L::Malformed, K::Reply, 0, {}},
        {"done", L::Malformed, K::Reply, 0, {}},
    };
    for (const Case& c : cases) {
        // Cut to 40 characters, as the rows built from longest would otherwise flood a failure
        // message.
        SCOPED_TRACE(c.line.substr(0, 40));
        // Fresh for each row, so fields left by an earlier line cannot make a later one pass.
        PeerAction action;
        ASSERT_EQ(ParseBridgeLine(c.line, action), c.result);
        if (c.result == BridgeLine::Action) {
            EXPECT_EQ(action.kind, c.kind);
            EXPECT_EQ(action.delayMs, c.delayMs);
            EXPECT_EQ(action.bytes, c.bytes);
        }
    }
}

// An answer read from a list of lines, as either end reads it from its stream.
struct Answer {
    bool ok = false;
    std::vector<PeerAction> actions;
    std::string error;
    size_t linesRead = 0;
};

Answer ReadAnswer(const std::vector<std::string>& lines) {
    Answer answer;
    // ReadBridgeAnswer adds to the list it is given, and this entry makes that visible: it must
    // stay at index 0 after a good answer and be the only entry after a broken one.
    answer.actions.emplace_back(PeerAction::Kind::Unplug, 1); // an earlier answer's
    // Captures by reference, so linesRead counts each line handed out, DONE and a refused line
    // included. When the lines run out, the error set here must reach answer.error unchanged.
    const BridgeLineSource source = [&](std::string& line, std::string& error) {
        if (answer.linesRead == lines.size()) {
            error = "the peer exited";
            return false;
        }
        line = lines[answer.linesRead++];
        return true;
    };
    answer.ok = ReadBridgeAnswer(source, answer.actions, answer.error);
    return answer;
}

TEST(BridgeLines, AnAnswerIsReadToItsDoneWithinItsBounds) {
    const Answer two = ReadAnswer({"REPLY 5 F0F7", "UNPLUG 9", "DONE", "REPLY 1 F0F7"});
    ASSERT_TRUE(two.ok) << two.error;
    // The Unplug put there by ReadAnswer, then the reply and the unplug of this answer; DONE adds
    // no action.
    ASSERT_EQ(two.actions.size(), 3u);
    EXPECT_EQ(two.actions[1].bytes, (std::vector<uint8_t>{0xF0, 0xF7}));
    EXPECT_EQ(two.actions[2].kind, PeerAction::Kind::Unplug);
    EXPECT_EQ(two.linesRead, 3u); // the next answer's line is left to it

    // A full kBridgeMaxAnswerLines of actions still passes with DONE behind them, so DONE does not
    // count towards the bound. One more action line in tooMany breaks it.
    const std::vector<std::string> most(kBridgeMaxAnswerLines, "UNPLUG 0");
    std::vector<std::string> lines = most;
    lines.push_back("DONE");
    EXPECT_TRUE(ReadAnswer(lines).ok);

    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::string error;
        size_t linesRead;
    };
    std::vector<std::string> tooMany = most;
    tooMany.insert(tooMany.end(), {"UNPLUG 0", "DONE"});
    // Replies of 4 KiB each: the bytes run out long before the lines.
    const std::string big = "REPLY 0 " + std::string(8192, 'F');
    // A line costs its text and one byte for its end: 8 + 8192 + 1 = 8201. With the bound at
    // 1048576, 127 lines fit (1041527 bytes) and the 128th, bigFit + 1, goes past it.
    const size_t bigFit = kBridgeMaxAnswerBytes / (big.size() + 1);
    std::vector<std::string> tooBig(bigFit + 1, big);
    tooBig.push_back("DONE");
    const Case cases[] = {
        {"more lines than the bound", tooMany,
         "the peer sent more than 1024 lines in answer to one message without its DONE",
         kBridgeMaxAnswerLines + 1},
        {"more bytes than the bound", tooBig,
         "the peer sent more than 1048576 bytes in answer to one message without its DONE",
         bigFit + 1},
        {"a line of no meaning",
         {"REPLY 1 F0F7", "HELLO\x1B[2J THERE"},
         "the peer sent a line not of the protocol: \"HELLO\\x1B[2J THERE\"",
         2},
        {"no DONE before the peer exits", {"REPLY 1 F0F7"}, "the peer exited", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer answer = ReadAnswer(c.lines);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error, c.error);
        EXPECT_EQ(answer.linesRead, c.linesRead); // stops at the line past the bound
        EXPECT_EQ(answer.actions.size(), 1u);     // nothing of a broken answer is taken
    }
}

TEST(BridgeLines, PrintableLineEscapesWhatATerminalWouldObey) {
    EXPECT_EQ(PrintableLine("REPLY 1 F0"), "REPLY 1 F0");
    // The length of 13 keeps the final zero byte, where a plain literal would end. The backslash
    // is doubled so that text containing "\x07" cannot be taken for an escaped byte, while C3 A9,
    // a UTF-8 letter, passes unchanged.
    EXPECT_EQ(PrintableLine(std::string("a\x1B]0;x\x07\\b\r\xC3\xA9\0", 13)),
              "a\\x1B]0;x\\x07\\\\b\\r\xC3\xA9\\x00");
    // The limit counts the characters kept, not the result: 4 of them and then "...".
    EXPECT_EQ(PrintableLine(std::string(300, 'x'), 4), "xxxx...");
}

TEST(BridgeLines, ActionLinesReadBackAndTheOthersHaveNone) {
    const PeerAction actions[] = {{PeerAction::Kind::Reply, 9, {0xF0, 0x01, 0xF7}},
                                  {PeerAction::Kind::Unplug, 50},
                                  {PeerAction::Kind::Replug, 0}};
    for (const PeerAction& a : actions) {
        const std::string line = FormatActionLine(a);
        PeerAction back;
        ASSERT_EQ(ParseBridgeLine(line, back), BridgeLine::Action) << line;
        EXPECT_EQ(back.kind, a.kind);
        EXPECT_EQ(back.delayMs, a.delayMs);
        EXPECT_EQ(back.bytes, a.bytes);
    }
    // These kinds have no line in the grammar. The empty string says so, and ParseBridgeLine would
    // call it malformed.
    EXPECT_EQ(FormatActionLine({PeerAction::Kind::ShortMessage, 5}), "");
    EXPECT_EQ(FormatActionLine({PeerAction::Kind::DeviceChange, 5}), "");
}

TEST(BridgeLines, ReaderJoinsChunksAndRefusesEndlessLines) {
    // Room for the 7 characters of "REPLY 1", but not for the 9 digits fed later.
    LineReader reader(8);
    std::string line;
    reader.Feed("DO", 2);
    EXPECT_FALSE(reader.Next(line));
    // One chunk may end a line and start the next: "DO" and "NE" join to "DONE", and "REPLY" is
    // held until " 1\n" completes it.
    reader.Feed("NE\nREPLY", 8);
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line, "DONE");
    EXPECT_FALSE(reader.Next(line));
    reader.Feed(" 1\n", 3);
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line, "REPLY 1");

    reader.Feed("123456789", 9);
    EXPECT_FALSE(reader.Next(line));
    EXPECT_TRUE(reader.Bad());
    // A line end that comes too late does not revive the reader, so an overlong line is not
    // delivered whole or in part.
    reader.Feed("\n", 1);
    EXPECT_FALSE(reader.Next(line));
}

TEST(BridgeLines, ReaderTakesManyLinesOfOneChunkInOrder) {
    // The limit is for one line, not for what is buffered: a feed of 4093 bytes is fine because
    // the longest line, "UNPLUG 4999", has 11 characters.
    LineReader reader(16);
    std::string chunk;
    for (int i = 0; i < 5000; ++i) {
        chunk += "UNPLUG " + std::to_string(i) + "\n";
    }
    std::string line;
    int expected = 0;
    // The text has 58890 bytes, which makes 15 feeds; std::min keeps the last, shorter one within
    // the string.
    for (size_t at = 0; at < chunk.size(); at += 4093) { // chunks that cut lines anywhere
        reader.Feed(chunk.data() + at, std::min<size_t>(4093, chunk.size() - at));
        while (reader.Next(line)) {
            ASSERT_EQ(line, "UNPLUG " + std::to_string(expected++));
        }
    }
    // The loop only compares lines that do come out, so this count is what catches missing ones at
    // the end.
    EXPECT_EQ(expected, 5000);
    EXPECT_FALSE(reader.Bad());
}

} // namespace
} // namespace qvz
