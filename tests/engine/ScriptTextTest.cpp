#include "engine/ScriptText.h"
#include "text/AsciiCase.h"

#include <gtest/gtest.h>

#include <string>

namespace qvz {
namespace {

struct HexCase {
    std::string text;
    uint32_t value;
};

class ParseHexTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(ParseHexTest, GivesTheValue) {
    EXPECT_EQ(ParseHex(GetParam().text), GetParam().value) << "text: " << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseHexTest,
    ::testing::Values(HexCase{"", 0}, HexCase{"0", 0}, HexCase{"1f", 0x1F}, HexCase{"1F", 0x1F},
                      HexCase{"DEADBEEF", 0xDEADBEEF}, HexCase{"deadBEEF", 0xDEADBEEF},
                      HexCase{"123456789", 0x23456789}, // only the last eight digits count
                      HexCase{"G", 0x10},               // letters beyond F give 16..35
                      HexCase{"1G", 0x10},              // 16 OR 16: G also sets the digit before
                      HexCase{"Z", 35}, HexCase{"2z", 0x23 | 0x20},
                      HexCase{"1 2", 0x102}, // a blank counts as a digit 0
                      HexCase{"-1", 0x01},   // so does a sign
                      HexCase{"1*0", 0x10},  // '*' after the first character: no shift
                      HexCase{"*1", 0x1},    // '*' first: a digit 0
                      HexCase{"1**", 0x1},
                      HexCase{std::string("12\0"
                                          "34",
                                          5),
                              0x12},
                      HexCase{"\xC1", 0}));

TEST(FindKeywordTest, WholeTokenIgnoringCase) {
    EXPECT_EQ(FindKeyword("KEYWORD"), KW_KEYWORD);
    EXPECT_EQ(FindKeyword("keyword"), KW_KEYWORD);
    EXPECT_EQ(FindKeyword("Set_Update_Mode_On"), KW_SET_UPDATE_MODE_ON);
    EXPECT_EQ(FindKeyword("SET_UPDATE_MODE_OFF"), KW_SET_UPDATE_MODE_OFF);
    EXPECT_EQ(FindKeyword("UPDATE_DEVICE"), KW_UPDATE_DEVICE);
    EXPECT_EQ(FindKeyword("SET_UPDATE_DEVICE"), KW_SET_UPDATE_DEVICE);
    EXPECT_EQ(FindKeyword("if"), KW_IF);
    EXPECT_EQ(FindKeyword("endif"), KW_ENDIF);
    EXPECT_EQ(FindKeyword("AREA_CHECK"), KW_AREA_CHECK);
    // Untrimmed: blanks, a line end or a prefix make it no keyword.
    EXPECT_EQ(FindKeyword(" IF"), kKeywordNone);
    EXPECT_EQ(FindKeyword("ENDIF "), kKeywordNone);
    EXPECT_EQ(FindKeyword("ENDIF\n"), kKeywordNone);
    EXPECT_EQ(FindKeyword("UPDATE"), kKeywordNone);
    EXPECT_EQ(FindKeyword(""), kKeywordNone);
}

TEST(ArgumentCleaningTest, TrimUnquoteRemoveLower) {
    EXPECT_EQ(TrimArgument(" \t\v\f\r\nab c \r\n"), "ab c");
    EXPECT_EQ(TrimArgument("   "), "");
    EXPECT_EQ(UnquoteArgument("  \"Main Data\"  "), "Main Data");
    EXPECT_EQ(UnquoteArgument("\"\" x \"\""), " x "); // blanks inside the quotes stay
    EXPECT_EQ(UnquoteArgument("a\"b"), "a\"b");       // quotes inside stay
    EXPECT_EQ(UnquoteArgument("\"\""), "");
    EXPECT_EQ(RemoveQuotes(" \"ab\"c\" "), " abc ");
    EXPECT_EQ(ToLowerAscii("Main_DATA.Bin\xC4"), "main_data.bin\xC4");
}

TEST(LineEndTest, EachKindOfLineEndCountsOnce) {
    const std::string_view text = "a\r\nb\rc\nd\n\re";
    EXPECT_EQ(LineEndLength(text, 1), 2u); // CR LF
    EXPECT_EQ(LineEndLength(text, 2), 1u); // its LF, looked at alone
    EXPECT_EQ(LineEndLength(text, 4), 1u); // CR alone
    EXPECT_EQ(LineEndLength(text, 6), 1u); // LF alone
    EXPECT_EQ(LineEndLength(text, 0), 0u);
    EXPECT_EQ(LineEndLength(text, text.size()), 0u);
    EXPECT_EQ(LineEndLength("\r", 0), 1u); // a CR at the very end
    // a, b, c, d, the empty line between LF and CR, e
    for (const auto& [pos, line] : std::vector<std::pair<size_t, uint32_t>>{
             {0, 1}, {3, 2}, {5, 3}, {7, 4}, {9, 5}, {10, 6}, {99, 6}}) {
        EXPECT_EQ(LineNumberAt(text, pos), line) << pos;
    }
    // The same ends, each written as CR LF: LF CR is two of them.
    EXPECT_EQ(WithCrLfLineEnds(text), "a\r\nb\r\nc\r\nd\r\n\r\ne");
    EXPECT_EQ(WithCrLfLineEnds("\r"), "\r\n");
}

TEST(ScriptText, LineCounterGoesOnWhereItStoppedAndAgreesWithACountFromTheStart) {
    const std::string_view text = "a\r\nb\rc\nd\n\re";
    LineCounter forward;
    for (size_t pos = 0; pos <= text.size() + 1; ++pos) {
        EXPECT_EQ(forward.LineAt(text, pos), LineNumberAt(text, pos)) << pos;
    }
    LineCounter backward; // every step back starts the walk again
    for (size_t pos = text.size() + 2; pos-- > 0;) {
        EXPECT_EQ(backward.LineAt(text, pos), LineNumberAt(text, pos)) << pos;
    }
    EXPECT_EQ(forward.LineAt("\n\n\n", 3), 4u); // another text
}

} // namespace
} // namespace qvz
