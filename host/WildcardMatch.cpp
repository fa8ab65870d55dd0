#include "host/WildcardMatch.h"

#include "text/AsciiCase.h"

#include <cstddef>

namespace qvz {

bool WildcardMatchNoCase(std::string_view pattern, std::string_view name) {
    // Greedy match with one backtrack point: the last '*' seen. Linear in practice, and never
    // recursive, whatever the pattern.
    size_t p = 0, n = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

} // namespace qvz
