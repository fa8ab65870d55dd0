#include "host/terminal/TextWidth.h"

#include <algorithm>

namespace qvz {

namespace {

// Decodes one UTF-8 character at `i`, advancing `i`; malformed bytes count as one character.
char32_t NextChar(std::string_view text, size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (extra == 0 || i + extra >= text.size()) {
        ++i;
        return lead;
    }
    char32_t value = lead & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return lead;
        }
        value = (value << 6) | (next & 0x3F);
    }
    i += extra + 1;
    return value;
}

int CharWidth(char32_t c) {
    if (c < 0x20 || c == 0x7F) {
        return 0;
    }
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

} // namespace

int DisplayWidth(std::string_view utf8) {
    int width = 0;
    for (size_t i = 0; i < utf8.size();) {
        width += CharWidth(NextChar(utf8, i));
    }
    return width;
}

std::string TruncateToWidth(std::string_view utf8, int columns) {
    int width = 0;
    size_t end = 0;
    for (size_t i = 0; i < utf8.size();) {
        const size_t start = i;
        const int w = CharWidth(NextChar(utf8, i));
        if (width + w > columns) {
            return std::string(utf8.substr(0, start));
        }
        width += w;
        end = i;
    }
    return std::string(utf8.substr(0, end));
}

std::vector<std::string> WrapToWidth(std::string_view utf8, int columns) {
    columns = std::max(columns, 1);
    std::vector<std::string> lines;
    while (DisplayWidth(utf8) > columns) {
        const std::string head = TruncateToWidth(utf8, columns);
        size_t cut = head.size();
        if (cut == 0) { // a character wider than the columns: it goes alone
            size_t i = 0;
            NextChar(utf8, i);
            cut = i;
        } else if (utf8[cut] != ' ') {
            const size_t blank = head.rfind(' ');
            if (blank != std::string::npos && blank > 0) {
                cut = blank;
            }
        }
        std::string line(utf8.substr(0, cut));
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        lines.push_back(line);
        utf8.remove_prefix(cut);
        while (!utf8.empty() && utf8.front() == ' ') {
            utf8.remove_prefix(1);
        }
    }
    lines.emplace_back(utf8);
    return lines;
}

} // namespace qvz
