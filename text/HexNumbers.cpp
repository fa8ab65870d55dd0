/*
 * Formats numbers and byte runs as uppercase hex without a prefix.
 */
#include "text/HexNumbers.h"

namespace qvz {

namespace {
constexpr char kDigits[] = "0123456789ABCDEF";
} // namespace

std::string HexNumber(uint64_t value, int minDigits) {
    // Sixteen digits hold any 64-bit value. They are collected lowest first and read back in
    // reverse; the do loop gives 0 its one digit. minDigits only pads: 0x1F with 4 gives 001F, and
    // longer values are not cut.
    char digits[16];
    int count = 0;
    do {
        digits[count++] = kDigits[value & 0x0F];
        value >>= 4;
    } while (value != 0);
    std::string text(minDigits > count ? static_cast<size_t>(minDigits - count) : 0, '0');
    while (count > 0) {
        text.push_back(digits[--count]);
    }
    return text;
}

void AppendHexBytes(std::string& out, const uint8_t* bytes, size_t length) {
    out.reserve(out.size() + length * 2);
    for (size_t i = 0; i < length; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0F]);
    }
}

std::string HexBytes(const uint8_t* bytes, size_t length) {
    std::string hex;
    AppendHexBytes(hex, bytes, length);
    return hex;
}

} // namespace qvz
