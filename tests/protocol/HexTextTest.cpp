/*
 * Checks fixed-width upper-case hex fields in both directions: numbers to text of four or eight
 * digits, and text back to a number. Reading is strict and leaves the result alone when it fails.
 */
#include "protocol/HexText.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qvz {
namespace {

TEST(HexText, EightAndFourDigitFields) {
    struct Case {
        uint32_t value;
        const char* eight;
        const char* four;
    };
    const Case cases[] = {
        {0, "00000000", "0000"},
        {0xFFFFFFFF, "FFFFFFFF", "FFFF"},
        {2450, "00000992", "0992"},
        {0x12345, "00012345", "2345"}, // the four-digit field drops the high bits
        {0xABCDEF01, "ABCDEF01", "EF01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HexText8(c.value), c.eight);
        EXPECT_EQ(HexText4(c.value), c.four);
        // The field starts at index 1, which leaves a zero on either side to reveal a stray write
        // or a terminator.
        uint8_t out[10] = {};
        WriteHex8(c.value, out + 1);
        EXPECT_EQ(0, std::memcmp(out + 1, c.eight, 8));
        EXPECT_EQ(out[0], 0); // nothing written outside the field
        EXPECT_EQ(out[9], 0);
    }
}

TEST(HexText, ReadsUpperCaseDigitsOnly) {
    uint32_t value = 0;
    ASSERT_TRUE(ReadHexText(reinterpret_cast<const uint8_t*>("ABCDEF01"), 8, value));
    EXPECT_EQ(value, 0xABCDEF01u);
    ASSERT_TRUE(ReadHexText(reinterpret_cast<const uint8_t*>("0992"), 4, value));
    EXPECT_EQ(value, 2450u);

    // In ASCII, ':' follows '9', '@' precedes 'A' and 'G' follows 'F', so these catch range checks
    // that are off by one.
    for (const char* bad : {"0000000a", "0000000G", "0000 000", "0000000:", "0000000@"}) {
        value = 7;
        EXPECT_FALSE(ReadHexText(reinterpret_cast<const uint8_t*>(bad), 8, value)) << bad;
        EXPECT_EQ(value, 7u) << "left as it was on failure";
    }
    // Nine digits would not fit 32 bits, and an empty field is no number.
    EXPECT_FALSE(ReadHexText(reinterpret_cast<const uint8_t*>("000000000"), 9, value));
    EXPECT_FALSE(ReadHexText(reinterpret_cast<const uint8_t*>(""), 0, value));
}

} // namespace
} // namespace qvz
