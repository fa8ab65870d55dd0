/*
 * Turns untrusted text into a form that is harmless to print, and quotes it for a shell. One
 * scanner, Next, cuts the text into pieces and classifies each; EscapeText and HasNoControls both
 * walk the text with it, so they agree on what needs escaping. EscapeLines and ShellWord build on
 * those two.
 */
#include "text/EscapedText.h"

#include <cstdint>

namespace qvz {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// One step of the scan: `length` bytes from the position, and what they are.
struct Piece {
    // Plain is copied, Byte is written from its raw value in codePoint, and CodePoint as a
    // four-digit escape. For printable ASCII codePoint stays 0, so read the text itself there.
    enum Kind : uint8_t { Plain, Byte, CodePoint } kind = Plain;
    size_t length = 1;
    uint32_t codePoint = 0;
};

bool IsEscapedCodePoint(uint32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 ||
           c == 0x2029;
}

// A well-formed UTF-8 sequence starting at `at` (no overlong forms, no surrogates, nothing
// past U+10FFFF): its length and code point; 0 when the byte there starts none.
size_t Utf8Sequence(std::string_view text, size_t at, uint32_t& codePoint) {
    const auto b0 = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    uint32_t min = 0;
    // C0 and C1 are left out since they could only start overlong forms, and F5 upwards would pass
    // U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        codePoint = b0 & 0x1Fu;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        codePoint = b0 & 0x0Fu;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        codePoint = b0 & 0x07u;
        min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[at + i]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (b & 0x3Fu);
    }
    // The lead byte alone does not rule out every overlong form: E0 80 AF decodes to 2F, below the
    // 800 that three bytes need.
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// `at` must be inside the text. The length is never 0, so a loop that adds it always ends.
Piece Next(std::string_view text, size_t at) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (b >= 0x20 && b < 0x7F) {
        return {};
    }
    if (b < 0x80) {
        return {Piece::Byte, 1, b};
    }
    uint32_t codePoint = 0;
    const size_t length = Utf8Sequence(text, at, codePoint);
    if (length == 0) {
        // Only the one bad byte is consumed, so the scan picks up again at the next: E2 41 gives
        // \xE2 and then a plain A.
        return {Piece::Byte, 1, b};
    }
    return {IsEscapedCodePoint(codePoint) ? Piece::CodePoint : Piece::Plain, length, codePoint};
}

void AppendEscape(std::string& out, const Piece& piece) {
    if (piece.kind == Piece::Byte) {
        switch (piece.codePoint) {
        case '\r':
            out += "\\r";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            out += "\\x";
            out += kDigits[piece.codePoint >> 4];
            out += kDigits[piece.codePoint & 0x0F];
            return;
        }
    }
    out += "\\u";
    // Four digits are enough, as the highest code point IsEscapedCodePoint accepts is U+2069.
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += kDigits[(piece.codePoint >> shift) & 0x0F];
    }
}

} // namespace

std::string EscapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const Piece piece = Next(text, at);
        if (piece.kind == Piece::Plain) {
            // Doubling keeps the output unambiguous: a backslash and an n in the input come out as
            // \\n, a real line feed as \n.
            if (text[at] == '\\') {
                out += '\\';
            }
            out.append(text.substr(at, piece.length));
        } else {
            AppendEscape(out, piece);
        }
        at += piece.length;
    }
    return out;
}

bool HasNoControls(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const Piece piece = Next(text, at);
        if (piece.kind != Piece::Plain) {
            return false;
        }
        at += piece.length;
    }
    return true;
}

std::string EscapeLines(std::string_view text) {
    std::string out;
    // `start` may equal the size: after a final LF one more, empty, line is handled and ends the
    // loop.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) {
            end = text.size();
        }
        size_t lineEnd = end;
        // Only a CR right before an LF is dropped; one at the very end of the text is escaped.
        if (!last && lineEnd > start && text[lineEnd - 1] == '\r') {
            --lineEnd;
        }
        out += EscapeText(text.substr(start, lineEnd - start));
        if (last) {
            break;
        }
        out += '\n';
        start = end + 1;
    }
    return out;
}

std::string ShellWord(std::string_view text) {
    // Empty text falls through to the quoting and becomes '', since an unquoted empty word would
    // vanish from the command.
    if (!text.empty() &&
        text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                               "_-+=./,:@%") == std::string_view::npos) {
        return std::string(text);
    }
    const bool plain = HasNoControls(text);
    std::string word = plain ? "'" : "$'";
    // Single quotes keep backslashes literal, so the raw text goes in; $'...' interprets them, so
    // the escaped text does.
    for (const char c : plain ? std::string(text) : EscapeText(text)) {
        if (c == '\'') {
            // Nothing can be escaped inside plain single quotes, so the quote is closed, \' added
            // and a new one opened: it's becomes 'it'\''s'.
            word += plain ? "'\\''" : "\\'";
        } else {
            word += c;
        }
    }
    return word + "'";
}

} // namespace qvz
