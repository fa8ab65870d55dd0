#include "engine/ScriptText.h"

#include "text/AsciiCase.h"

#include <array>

namespace qvz {

namespace {
// An index here is the Keyword value FindKeyword returns, so the order must follow the enum. With
// an entry too few, the last slot would be an empty view, which an empty token would match.
constexpr std::array<std::string_view, kKeywordNone> kKeywords = {
    "KEYWORD",        "SET_UPDATE_MODE_ON", "SET_UPDATE_MODE_OFF", "UP_BAUDRATE",
    "RESET_BAUDRATE", "MODEL_NAME",         "SET_UPDATE_DEVICE",   "OPEN_DATA_FILE",
    "UPDATE_DEVICE",  "UPDATE_BLOCK",       "UPDATE_AREA",         "IF",
    "ENDIF",          "AREA_CHECK",
};

constexpr bool IsScriptSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
} // namespace

uint32_t ParseHex(std::string_view text) {
    uint32_t value = 0;
    for (size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '*' && i > 0) {
            continue;
        }
        // The shift comes before the character is judged, so a foreign one still takes a digit's
        // place: "1-2" gives 0x102. Past eight digits the top ones drop out: "123456789" gives
        // 0x23456789.
        value <<= 4;
        if (c >= '0' && c <= '9') {
            value |= c - '0';
        } else if (c >= 'A' && c <= 'Z') {
            // G is 16 and reaches into the digit before it: "1G" gives 0x10, "2G" gives 0x30.
            value |= c - 'A' + 10u;
        } else if (c >= 'a' && c <= 'z') {
            value |= c - 'a' + 10u;
        }
    }
    return value;
}

int FindKeyword(std::string_view token) {
    for (size_t k = 0; k < kKeywords.size(); ++k) {
        if (EqualIgnoringAsciiCase(kKeywords[k], token)) {
            return static_cast<int>(k);
        }
    }
    return kKeywordNone;
}

std::string_view KeywordName(int keyword) {
    return keyword >= 0 && keyword < kKeywordNone ? kKeywords[static_cast<size_t>(keyword)]
                                                  : std::string_view();
}

std::string TrimArgument(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsScriptSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && IsScriptSpace(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string UnquoteArgument(std::string_view text) {
    // Trimming first exposes quotes that stand behind blanks; blanks inside the quotes stay.
    const std::string trimmed = TrimArgument(text);
    size_t begin = 0;
    size_t end = trimmed.size();
    while (begin < end && trimmed[begin] == '"') {
        ++begin;
    }
    while (end > begin && trimmed[end - 1] == '"') {
        --end;
    }
    return trimmed.substr(begin, end - begin);
}

std::string RemoveQuotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != '"') {
            out.push_back(c);
        }
    }
    return out;
}

size_t LineEndLength(std::string_view text, size_t pos) {
    if (pos >= text.size()) {
        return 0;
    }
    if (text[pos] == '\r') {
        return pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
    }
    return text[pos] == '\n' ? 1 : 0;
}

uint32_t LineNumberAt(std::string_view text, size_t pos) {
    return LineCounter().LineAt(text, pos);
}

uint32_t LineCounter::LineAt(std::string_view text, size_t pos) {
    if (text.data() != m_text || text.size() != m_size || pos < m_asked) {
        *this = LineCounter();
        m_text = text.data();
        m_size = text.size();
    }
    m_asked = pos;
    while (m_at < pos && m_at < text.size()) {
        const size_t lineEnd = LineEndLength(text, m_at);
        m_line += lineEnd != 0 ? 1 : 0;
        m_at += lineEnd != 0 ? lineEnd : 1;
    }
    return m_line;
}

std::string WithCrLfLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size();) {
        const size_t lineEnd = LineEndLength(text, i);
        if (lineEnd != 0) {
            out += "\r\n";
            i += lineEnd;
        } else {
            out += text[i++];
        }
    }
    return out;
}

} // namespace qvz
