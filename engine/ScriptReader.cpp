#include "engine/ScriptReader.h"

#include "engine/ScriptText.h"

#include <algorithm>
#include <climits>

namespace qvz {

int ReadScriptLine(std::string_view script, uint32_t& pos, ScriptLineScanner& scanner) {
    if (pos >= script.size()) {
        return -1;
    }
    const ScriptLine line = scanner.Scan(script, pos);
    if (line.length == 0 || line.firstByte == '#' || line.firstByte == ';') {
        pos = static_cast<uint32_t>(line.consumed);
        return 0;
    }
    // A line of 2^31 bytes or more must still read as a line, never as the script's end.
    return static_cast<int>(std::min<size_t>(line.length, INT_MAX));
}

int ReadScriptToken(std::string_view script, uint32_t& pos, std::string& token) {
    token.clear();
    int result = TOKEN_END;
    while (pos < script.size()) {
        const char c = script[pos];
        if (c == ',') {
            result = TOKEN_COMMA;
            break;
        }
        if (c == '\r') {
            result = TOKEN_EOL;
            break;
        }
        if (c == '\n') {
            result = TOKEN_BARE_LF; // no CR before it: the caller stops with "Script Error."
            break;
        }
        token.push_back(c);
        ++pos;
    }
    // Past the line end (CR LF, or a CR alone), past the comma or the bare LF, or one beyond
    // the end.
    pos += result == TOKEN_EOL ? static_cast<uint32_t>(LineEndLength(script, pos)) : 1;
    return result;
}

bool SkipScriptLine(std::string_view script, uint32_t& pos) {
    while (pos < script.size()) {
        if (const size_t lineEnd = LineEndLength(script, pos); lineEnd != 0) {
            const bool bareLf = script[pos] == '\n';
            pos += static_cast<uint32_t>(lineEnd);
            return !bareLf;
        }
        ++pos;
    }
    return true;
}

} // namespace qvz
