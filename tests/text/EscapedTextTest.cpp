#include "text/EscapedText.h"

#include <gtest/gtest.h>

#include <string>

namespace qvz {
namespace {

TEST(EscapeText, LeavesNothingATerminalWouldObey) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"NV1X.qvz", "NV1X.qvz"},
        {"a\\b", "a\\\\b"},
        {"\r\n\t", "\\r\\n\\t"},
        {std::string("\0\x1B[2J\x07\x7F", 7), "\\x00\\x1B[2J\\x07\\x7F"},
        {"\x1B]0;pwned\x07", "\\x1B]0;pwned\\x07"},
        // C1 controls, raw (8-bit CSI) and as UTF-8.
        {"\x9B"
         "31m",
         "\\x9B31m"},
        {"\xC2\x9B"
         "31m\xC2\x85",
         "\\u009B31m\\u0085"},
        // Bidirectional controls and the separators that start a line.
        {"abc\xE2\x80\xAE"
         "fdp.exe",
         "abc\\u202Efdp.exe"},
        {"\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F\xE2\x81\xA6\xE2\x81\xA9",
         "\\u061C\\u200E\\u200F\\u2066\\u2069"},
        {"\xE2\x80\xA8\xE2\x80\xA9", "\\u2028\\u2029"},
        // Well-formed UTF-8 stays; what is not well-formed goes byte by byte.
        {"タイムアウト é \xF0\x9F\x8E\xB9", "タイムアウト é \xF0\x9F\x8E\xB9"},
        {"\xC3", "\\xC3"},
        {"\xC0\xAF", "\\xC0\\xAF"},                   // overlong
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},          // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}, // past U+10FFFF
        {"\xE2\x80", "\\xE2\\x80"},                   // cut short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(EscapeText(c.in), c.out);
        EXPECT_TRUE(HasNoControls(EscapeText(c.in)));
        EXPECT_EQ(HasNoControls(c.in), EscapeText(c.in) == c.in || c.in == "a\\b");
    }
}

TEST(EscapeText, EveryByteAloneComesOutPrintable) {
    for (int b = 0; b < 256; ++b) {
        const std::string out = EscapeText(std::string(1, static_cast<char>(b)));
        for (const char c : out) {
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << b;
        }
    }
}

TEST(EscapeLines, KeepsLineEndsAndDropsTheirCr) {
    EXPECT_EQ(EscapeLines("KEYWORD,\x1B[2J\r\nMODEL,x\ry\n\n# \x9B"),
              "KEYWORD,\\x1B[2J\nMODEL,x\\ry\n\n# \\x9B");
    EXPECT_EQ(EscapeLines(""), "");
    EXPECT_EQ(EscapeLines("\r"), "\\r");
}

// Words of a command a person may copy back into bash: plain ones as they are, others quoted,
// and those with controls in $'...' so that the command shows none and means the same.
TEST(ShellWord, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(ShellWord("/tmp/qvz-1/NV1X.qvz"), "/tmp/qvz-1/NV1X.qvz");
    EXPECT_EQ(ShellWord(""), "''");
    EXPECT_EQ(ShellWord("it's here"), "'it'\\''s here'");
    EXPECT_EQ(ShellWord("a\x1B]0;x\x07'b"), "$'a\\x1B]0;x\\x07\\'b'");
    EXPECT_EQ(ShellWord("x\xE2\x80\xAEy"), "$'x\\u202Ey'");
}

} // namespace
} // namespace qvz
