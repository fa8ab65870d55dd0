/*
 * Runs WildcardMatchNoCase over a table of patterns and names and reports each mismatch with its
 * pair, without stopping at the first.
 */
#include "host/WildcardMatch.h"

#include <gtest/gtest.h>

namespace qvz {
namespace {

TEST(WildcardMatch, MatchesLikeADirectoryListingIgnoringCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // "*" may match nothing, as ".qvz" shows, while "?" takes one character. The last row has no
    // "b" to find, so a matcher that backtracks over every star would try very many splits.
    const Case cases[] = {
        {"*.qvz", "NV1X.qvz", true},
        {"*.qvz", "nv1x.QVZ", true},
        {"*.qvz", ".qvz", true},
        {"*.qvz", "NV1X.qvz.bak", false},
        {"*.qvz", "NV1Xqvz", false},
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WildcardMatchNoCase(c.pattern, c.name), c.matches)
            << c.pattern << " vs " << c.name;
    }
}

} // namespace
} // namespace qvz
