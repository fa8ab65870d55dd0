#pragma once

#include <string>
#include <string_view>

namespace qvz {

// Text of the portable core (UTF-8) for the wide-character calls. Bytes that are not valid
// UTF-8, such as names from a data file in the ANSI code page, are read in that code page.
std::wstring Utf8ToWide(std::string_view text);

// The platform's wide text back into UTF-8.
std::string WideToUtf8(std::wstring_view text);

} // namespace qvz
