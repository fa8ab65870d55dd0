#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvz {

// Text of a data file as a terminal may be given it: every byte that is no printable ASCII as
// \xHH (a backslash too, so that the form is never ambiguous); with `lines`, a script's line
// ends as they are meant: LF a new line, the CR in front of it dropped.
std::string PrintableText(std::string_view text, bool lines);

// The same on one line, at most `maxBytes` of the text shown, "..." after a text cut short.
std::string PrintableExcerpt(std::string_view text, size_t maxBytes);

} // namespace qvz
