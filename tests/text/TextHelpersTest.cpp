/*
 * Checks the hex formatting and ASCII case helpers against fixed values, including zero, the
 * largest 64-bit number and bytes outside ASCII.
 */
#include "text/AsciiCase.h"
#include "text/HexNumbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qvz {
namespace {

TEST(HexNumber, UpperCaseWithAtLeastTheDigitsAsked) {
    struct Case {
        uint64_t value;
        int minDigits;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{0, 1, "0"},
                                           {0, 2, "00"},
                                           {0xAB, 1, "AB"},
                                           {0x7, 2, "07"},
                                           {0x1234, 2, "1234"}, // never cut to the digits asked
                                           {0xDEADBEEF, 8, "DEADBEEF"},
                                           {0x5, 8, "00000005"},
                                           {UINT64_MAX, 1, "FFFFFFFFFFFFFFFF"}}) {
        EXPECT_EQ(HexNumber(c.value, c.minDigits), c.text) << c.value;
    }
    const uint8_t bytes[] = {0xF0, 0x7D, 0x0A, 0xF7};
    EXPECT_EQ(HexBytes(bytes, sizeof bytes), "F07D0AF7");
    // The append form keeps what the string already holds and takes only as many bytes as it is
    // told, here two of four.
    std::string line = "SEND ";
    AppendHexBytes(line, bytes, 2);
    EXPECT_EQ(line, "SEND F07D");
}

TEST(AsciiCase, OnlyTheAsciiLettersChange) {
    // The last four characters sit just outside the letter ranges. A bound wrong by one would add
    // 0x20 to '@' or '[' and turn them into '`' or '{'.
    EXPECT_EQ(ToLowerAscii("Main_DATA.Bin@[`{"), "main_data.bin@[`{");
    // Bytes above 7F (UTF-8, a code page's own letters) are not letters to the installer.
    EXPECT_EQ(ToLowerAscii("\xC4\xD6\xDC"), "\xC4\xD6\xDC");
    EXPECT_TRUE(EqualIgnoringAsciiCase("NV1X.QVZ", "nv1x.qvz"));
    // These two bytes differ by 0x20, just as an ASCII letter pair does, yet must not match.
    EXPECT_FALSE(EqualIgnoringAsciiCase("\xC4.qvz", "\xE4.qvz"));
    EXPECT_FALSE(EqualIgnoringAsciiCase("nv1x.qvz", "nv1x.qv"));
}

} // namespace
} // namespace qvz
