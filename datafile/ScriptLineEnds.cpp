/*
 * Converts a script's line ends to CR LF, and finds and reports command lines that end in LF
 * alone. Both scans treat CR LF as one line end and also accept a lone CR or LF.
 */
#include "datafile/ScriptLineEnds.h"

namespace qvz {

std::string WithCrLfLineEnds(std::string_view script) {
    std::string out;
    out.reserve(script.size() + script.size() / 16);
    for (size_t i = 0; i < script.size(); ++i) {
        const char c = script[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < script.size() && script[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += c;
        }
    }
    return out;
}

BareLfLines FindBareLfCommandLines(std::string_view script) {
    BareLfLines found;
    size_t line = 1;
    size_t start = 0;
    for (size_t i = 0; i < script.size(); ++i) {
        const char c = script[i];
        if (c != '\r' && c != '\n') {
            continue;
        }
        // An empty line has i == start and is no command, nor is a line whose first character is #
        // or ;.
        const bool command = i > start && script[start] != '#' && script[start] != ';';
        if (c == '\n' && command) {
            if (found.count++ == 0) {
                found.firstLine = line;
            }
        }
        // Skipping the LF of a pair keeps it from being counted as a bare one or as a second line.
        // Text after the last line end is not examined.
        if (c == '\r' && i + 1 < script.size() && script[i + 1] == '\n') {
            ++i;
        }
        start = i + 1;
        ++line;
    }
    return found;
}

std::string BareLfWarning(const BareLfLines& lines) {
    if (lines.count == 0) {
        return {};
    }
    return std::to_string(lines.count) + " command line" + (lines.count == 1 ? "" : "s") +
           " of the script end with LF alone (the first is line " +
           std::to_string(lines.firstLine) +
           "): the installer stops at the first of them with \"Script Error.\"";
}

} // namespace qvz
