#pragma once

#include "engine/ScriptLines.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qvz {

// How a token ended (ReadScriptToken).
inline constexpr int TOKEN_END = -1;
inline constexpr int TOKEN_COMMA = 1;
inline constexpr int TOKEN_EOL = 2;
// The token ran into an LF that no CR precedes: a script saved with LF-only line ends, which
// would otherwise run no command at all.
inline constexpr int TOKEN_BARE_LF = -2;

// A result after which a command has no argument: the script ended, or the token ran into a
// bare LF.
constexpr bool ArgumentMissing(int tokenResult) {
    return tokenResult == TOKEN_END || tokenResult == TOKEN_BARE_LF;
}

// The installer's reading of its script, one position moving forward through `script`; the
// interpreter and the authoring check both read with these.

// -1 when `pos` is at the script's end; 0 for an empty or comment line, which is consumed;
// otherwise the line's length (at most INT_MAX), `pos` left at its start.
int ReadScriptLine(std::string_view script, uint32_t& pos, ScriptLineScanner& scanner);

// The bytes up to the next comma, CR, bare LF or the end, blanks kept; `pos` moves past the
// comma, the line end or the bare LF, or one beyond the end.
int ReadScriptToken(std::string_view script, uint32_t& pos, std::string& token);

// Past the next line end, or to the end. False when that line end was an LF alone.
bool SkipScriptLine(std::string_view script, uint32_t& pos);

} // namespace qvz
