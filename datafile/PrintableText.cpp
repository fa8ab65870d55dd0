#include "datafile/PrintableText.h"

namespace qvz {

std::string PrintableText(std::string_view text, bool lines) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (lines && (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))) {
            out += c == '\n' ? "\n" : "";
        } else if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kDigits[c >> 4];
            out += kDigits[c & 0x0F];
        }
    }
    return out;
}

std::string PrintableExcerpt(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return PrintableText(text, false);
    }
    return PrintableText(text.substr(0, maxBytes), false) + "...";
}

} // namespace qvz
