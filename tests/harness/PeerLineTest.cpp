/*
 * Checks both directions of a line protocol: ParsePeerLine turns text into a kind, a delay in
 * milliseconds and bytes, and FormatSendLine turns a time and bytes into text. Parsing is driven
 * by a table that pairs a line with its expected result, where a refused line is an empty
 * optional.
 */
#include "tools/qvz-sim/PeerLine.h"

#include <gtest/gtest.h>

namespace qvz {
namespace {

TEST(PeerLine, ReadsTheFourLinesAndRefusesEverythingElse) {
    struct Case {
        const char* line;
        bool valid;
        PeerLineKind kind;
        uint32_t delayMs;
        std::vector<uint8_t> bytes;
    };
    // Accepted rows show the latitude allowed: a trailing carriage return, several blanks or a tab
    // between fields, hex in either case. 4294967295 is the largest 32-bit delay, so one more must
    // be refused, not wrapped to 0.
    const Case cases[] = {
        {"DONE", true, PeerLineKind::Done, 0, {}},
        {"DONE\r", true, PeerLineKind::Done, 0, {}},
        {"REPLY 0 F07D5003000042F7",
         true,
         PeerLineKind::Reply,
         0,
         {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x00, 0x42, 0xF7}},
        {"REPLY  15\tf0a1", true, PeerLineKind::Reply, 15, {0xF0, 0xA1}},
        {"UNPLUG 4294967295", true, PeerLineKind::Unplug, 4294967295u, {}},
        {"REPLUG 10", true, PeerLineKind::Replug, 10, {}},
        {"", false, {}, 0, {}},
        {"done", false, {}, 0, {}},
        {"DONE now", false, {}, 0, {}},
        {"REPLY 5", false, {}, 0, {}},
        {"REPLY 5 F0F", false, {}, 0, {}},  // odd digit count
        {"REPLY 5 F0G7", false, {}, 0, {}}, // not hex
        {"REPLY -1 F0F7", false, {}, 0, {}},
        {"REPLY 1x F0F7", false, {}, 0, {}},
        {"UNPLUG 4294967296", false, {}, 0, {}}, // past 32 bits
        {"UNPLUG", false, {}, 0, {}},
        {"SEND 0 F0F7", false, {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<PeerLine> parsed = ParsePeerLine(c.line);
        ASSERT_EQ(parsed.has_value(), c.valid);
        // Refused rows stop here, since an empty optional must not be dereferenced.
        if (parsed) {
            EXPECT_EQ(parsed->kind, c.kind);
            EXPECT_EQ(parsed->delayMs, c.delayMs);
            EXPECT_EQ(parsed->bytes, c.bytes);
        }
    }
}

TEST(PeerLine, SendLineCarriesTimeAndUpperCaseHex) {
    const uint8_t bytes[] = {0xF0, 0x7D, 0x0a, 0xF7};
    // 0x0a has to come out as 0A, padded to two digits.
    EXPECT_EQ(FormatSendLine(123456, bytes, sizeof bytes), "SEND 123456 F07D0AF7");
}

} // namespace
} // namespace qvz
