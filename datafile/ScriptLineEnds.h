#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvz {

// Every line end of `script` (CR LF, a CR alone, an LF alone) as CR LF.
std::string WithCrLfLineEnds(std::string_view script);

// The command lines (neither empty nor a comment) that end with an LF alone: the installer
// stops at the first of them with "Script Error.".
struct BareLfLines {
    size_t count = 0;
    size_t firstLine = 0; // from 1; 0 when there is none
};
BareLfLines FindBareLfCommandLines(std::string_view script);

// The warning for them, or empty.
std::string BareLfWarning(const BareLfLines& lines);

} // namespace qvz
