/*
 * Checks which message table SelectMessageTexts picks for several language ids, and that some
 * texts keep their exact spacing and line breaks.
 */
#include "app/MessageTexts.h"

#include <gtest/gtest.h>

#include <string>

namespace qvz {
namespace {

TEST(MessageTexts, JapaneseOnlyFor1041) {
    for (uint16_t lang : {0x0409, 0x0407, 0x0804, 1040, 1042, 0}) {
        // Compares addresses, so the selector has to return the table itself, not an equal copy.
        EXPECT_EQ(&SelectMessageTexts(lang), &kEnglishTexts) << lang;
    }
    EXPECT_EQ(&SelectMessageTexts(1041), &kJapaneseTexts);
}

TEST(MessageTexts, KeepTheirBlanksAndLineBreaks) {
    EXPECT_TRUE(std::string(kEnglishTexts.doNotInterrupt).ends_with("unable to start.  "));
    EXPECT_NE(std::string(kJapaneseTexts.doNotInterrupt).find("ください。 \r\n"),
              std::string::npos);
    EXPECT_STREQ(kEnglishTexts.driverFailed, "Can't open \r\nNORVAK USB MIDI Driver.");
    EXPECT_STREQ(kEnglishTexts.timeOut, "Time Out.");
}

} // namespace
} // namespace qvz
