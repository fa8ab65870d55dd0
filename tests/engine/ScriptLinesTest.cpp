// The line scanner against a plain scan of the line, at every position sequence the interpreter
// can produce (forward through a line, past it, and back for a new run): the same line, so
// the same steps and tokens.
#include "engine/ScriptLines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qvz {
namespace {

ScriptLine PlainScan(std::string_view text, size_t pos) {
    ScriptLine line;
    size_t i = pos;
    while (i < text.size()) {
        const char c = text[i++];
        if (c == '\n') {
            break;
        }
        if (c == '\r') {
            i += i < text.size() && text[i] == '\n' ? 1 : 0;
            break;
        }
        line.firstByte = line.length == 0 ? c : line.firstByte;
        ++line.length;
    }
    line.consumed = i;
    return line;
}

void ExpectSame(ScriptLineScanner& scanner, const std::string& text, size_t pos) {
    const ScriptLine got = scanner.Scan(text, pos);
    const ScriptLine want = PlainScan(text, pos);
    EXPECT_EQ(got.length, want.length) << "at " << pos;
    EXPECT_EQ(got.firstByte, want.firstByte) << "at " << pos;
    EXPECT_EQ(got.consumed, want.consumed) << "at " << pos;
}

TEST(ScriptLineScanner, EveryPositionInOrderOfHandwrittenLines) {
    const char* const texts[] = {
        "",
        ",,,,",
        "KEYWORD,abc\r\n# note\r\n\r\nIF\r\nMODEL_NAME,x,y",
        "\r\r\r#x\r\n\r\r,\r\r;y\n\n",
        "A,\r,B\r\n\r",
        "\n\n\r\n",
    };
    for (const std::string text : texts) {
        SCOPED_TRACE(text);
        ScriptLineScanner scanner;
        for (size_t pos = 0; pos <= text.size(); ++pos) {
            ExpectSame(scanner, text, pos);
        }
    }
}

TEST(ScriptLineScanner, RandomScriptsAndRandomForwardSteps) {
    uint32_t x = 2463534242u; // xorshift32: the same cases on every library
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    const char alphabet[] = {',', ',', '\r', '\r', '\n', '#', ';', 'A', ' '};
    for (int round = 0; round < 2000; ++round) {
        std::string text(next() % 40, ' ');
        for (char& c : text) {
            c = alphabet[next() % sizeof alphabet];
        }
        ScriptLineScanner scanner;
        size_t pos = 0;
        while (pos <= text.size()) {
            ExpectSame(scanner, text, pos);
            if (next() % 16 == 0) {
                ExpectSame(scanner, text, next() % (text.size() + 1)); // back, for a new run
            }
            pos += next() % 4;
        }
        if (::testing::Test::HasFailure()) {
            FAIL() << "text: \"" << text << "\"";
        }
    }
}

} // namespace
} // namespace qvz
