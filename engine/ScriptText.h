#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvz {

// Keyword numbers of the install script, in table order; kKeywordNone for any other token.
enum Keyword : int {
    KW_KEYWORD = 0,
    KW_SET_UPDATE_MODE_ON = 1,
    KW_SET_UPDATE_MODE_OFF = 2,
    KW_UP_BAUDRATE = 3,
    KW_RESET_BAUDRATE = 4,
    KW_MODEL_NAME = 5,
    KW_SET_UPDATE_DEVICE = 6,
    KW_OPEN_DATA_FILE = 7,
    KW_UPDATE_DEVICE = 8,
    KW_UPDATE_BLOCK = 9,
    KW_UPDATE_AREA = 10,
    KW_IF = 11,
    KW_ENDIF = 12,
    KW_AREA_CHECK = 13,
    kKeywordNone = 14,
};

// The slots a script's numbers name: 0 to kSlotCount - 1; a larger number is a script error.
inline constexpr uint32_t kSlotCount = 50;
constexpr bool IsSlotNumber(uint32_t slot) {
    return slot < kSlotCount;
}

// A script number: hexadecimal without prefix, no error case. Letters beyond F give 16..35 and
// are ORed in after a four-bit shift; other characters count as 0; a '*' after the first
// character is passed over; the text ends at a zero byte.
uint32_t ParseHex(std::string_view text);

// The whole token, untrimmed, against each keyword ignoring letter case: 0..13, or 14.
int FindKeyword(std::string_view token);

// The keyword of number 0..13 as the table writes it; empty for any other number.
std::string_view KeywordName(int keyword);

// White space (space, tab, LF, VT, FF, CR) removed at both ends.
std::string TrimArgument(std::string_view text);

// Trimmed, then every double quote removed from its start and from its end.
std::string UnquoteArgument(std::string_view text);

// Every double quote anywhere removed (the KEYWORD text).
std::string RemoveQuotes(std::string_view text);

// The bytes of the line end that starts at `pos`: 2 for CR LF, 1 for a CR or an LF alone, 0
// when no line end starts there (or `pos` is past the text).
size_t LineEndLength(std::string_view text, size_t pos);

// The number, from 1, of the line that holds `pos`, every kind of line end counted once.
uint32_t LineNumberAt(std::string_view text, size_t pos);

// LineNumberAt for positions that only go forward, as a script is read: the walk over the line
// ends goes on where it stopped, so a script costs one pass however many of its lines are
// named. A position before the last one asked, or another text, starts the walk again.
class LineCounter {
public:
    uint32_t LineAt(std::string_view text, size_t pos);

private:
    const char* m_text = nullptr;
    size_t m_size = 0;
    size_t m_asked = 0; // the position last asked
    size_t m_at = 0;    // where the walk stands: past m_asked, or at it
    uint32_t m_line = 1;
};

// Every line end of `text` (CR LF, a CR alone, an LF alone) as CR LF.
std::string WithCrLfLineEnds(std::string_view text);

} // namespace qvz
