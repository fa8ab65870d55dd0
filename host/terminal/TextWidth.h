#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvz {

// Terminal columns a UTF-8 text takes: East Asian wide characters count two, control
// characters none; malformed bytes count as one character each.
int DisplayWidth(std::string_view utf8);

// The longest whole-character prefix that fits in `columns`.
std::string TruncateToWidth(std::string_view utf8, int columns);

// The text in lines of at most `columns` (at least 1), broken after a blank where there is
// one, else between characters; blanks at a break are dropped, others kept.
std::vector<std::string> WrapToWidth(std::string_view utf8, int columns);

} // namespace qvz
