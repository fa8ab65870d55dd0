#pragma once

#include <string_view>

namespace qvz {

// Matches a file name against a pattern of '*' (any run of characters) and '?' (any one
// character), ignoring the case of ASCII letters, as a directory listing by pattern does.
bool WildcardMatchNoCase(std::string_view pattern, std::string_view name);

} // namespace qvz
