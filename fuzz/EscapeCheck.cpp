#include "fuzz/EscapeCheck.h"

#include "protocol/HexText.h"

#include <cstdint>

namespace qvz::fuzz {

namespace {

bool HexNumber(std::string_view digits, uint32_t& value) {
    value = 0;
    for (char c : digits) {
        const int v = HexDigitValue(c);
        if (v < 0) {
            return false;
        }
        value = value * 16 + static_cast<uint32_t>(v);
    }
    return true;
}

void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The well-formed UTF-8 sequence at `at` (no overlong form, no surrogate, nothing past
// U+10FFFF): its length, 0 when none starts there.
size_t Utf8At(std::string_view s, size_t at, uint32_t& c) {
    const auto b = static_cast<unsigned char>(s[at]);
    size_t n = 0;
    uint32_t min = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2, c = b & 0x1Fu, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, c = b & 0x0Fu, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, c = b & 0x07u, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() - at < n) {
        return 0;
    }
    for (size_t i = 1; i < n; ++i) {
        const auto t = static_cast<unsigned char>(s[at + i]);
        if ((t & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (t & 0x3Fu);
    }
    return c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? 0 : n;
}

bool IsC1BidiOrSeparator(uint32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 ||
           c == 0x2029;
}

} // namespace

bool HoldsControls(std::string_view shown, bool c1AndBidi) {
    for (size_t i = 0; i < shown.size();) {
        const auto b = static_cast<unsigned char>(shown[i]);
        if (b < 0x20 || b == 0x7F) {
            return true;
        }
        if (b < 0x80 || !c1AndBidi) {
            ++i;
            continue;
        }
        uint32_t c = 0;
        const size_t n = Utf8At(shown, i, c);
        if (n == 0 || IsC1BidiOrSeparator(c)) {
            return true;
        }
        i += n;
    }
    return false;
}

bool Unescape(std::string_view shown, std::string& text) {
    text.clear();
    for (size_t i = 0; i < shown.size();) {
        if (shown[i] != '\\') {
            text += shown[i++];
            continue;
        }
        if (i + 1 >= shown.size()) {
            return false;
        }
        const char e = shown[i + 1];
        uint32_t value = 0;
        if (e == '\\' || e == '"') {
            text += e;
            i += 2;
        } else if (e == 'r' || e == 'n' || e == 't') {
            text += e == 'r' ? '\r' : e == 'n' ? '\n' : '\t';
            i += 2;
        } else if (e == 'x' && i + 4 <= shown.size() && HexNumber(shown.substr(i + 2, 2), value)) {
            text += static_cast<char>(value);
            i += 4;
        } else if (e == 'u' && i + 6 <= shown.size() && HexNumber(shown.substr(i + 2, 4), value)) {
            AppendUtf8(text, value);
            i += 6;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace qvz::fuzz
