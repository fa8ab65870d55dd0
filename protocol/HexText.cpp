/*
 * Converts between 32-bit values and hexadecimal text of fixed width, without prefix or
 * terminator. The writers share one digit loop. ReadHexText takes upper case only, HexDigitValue
 * both cases.
 */
#include "protocol/HexText.h"

namespace qvz {

namespace {
constexpr char kDigits[] = "0123456789ABCDEF";

void WriteHexDigits(uint32_t value, int digits, uint8_t* out) {
    // Fills from the right, lowest nibble first, so digits that do not fit drop out: hex 12345 in
    // four digits becomes "2345".
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(kDigits[value & 0xF]);
        value >>= 4;
    }
}
} // namespace

void WriteHex8(uint32_t value, uint8_t* out) {
    WriteHexDigits(value, 8, out);
}

void WriteHex4(uint32_t value, uint8_t* out) {
    WriteHexDigits(value, 4, out);
}

std::string HexText8(uint32_t value) {
    std::string text(8, '0');
    WriteHex8(value, reinterpret_cast<uint8_t*>(text.data()));
    return text;
}

std::string HexText4(uint32_t value) {
    std::string text(4, '0');
    WriteHex4(value, reinterpret_cast<uint8_t*>(text.data()));
    return text;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// `value` changes only on success. Eight digits are the limit because each takes four of the 32
// bits; for "1F" the result runs 0, 1, 1F.
bool ReadHexText(const uint8_t* in, int digits, uint32_t& value) {
    if (digits < 1 || digits > 8) {
        return false;
    }
    uint32_t result = 0;
    for (int i = 0; i < digits; ++i) {
        const uint8_t c = in[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        result = (result << 4) | digit;
    }
    value = result;
    return true;
}

} // namespace qvz
