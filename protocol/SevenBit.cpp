/*
 * Carries 8-bit data in 7-bit bytes and back, each group of up to seven led by a byte with their
 * top bits, 40 for the first down to 01 for the seventh.
 */
#include "protocol/SevenBit.h"

namespace qvz {

size_t Pack7(const uint8_t* src, size_t n, uint8_t* dst) {
    size_t pos = 0;
    for (size_t start = 0; start < n; start += 7) {
        const size_t groupEnd = start + 7 < n ? start + 7 : n;
        // The place is kept now and filled after the group, once its top bits are known; 80 01
        // becomes 40 00 01.
        const size_t topPos = pos++;
        uint8_t top = 0;
        uint8_t mask = 0x40;
        for (size_t i = start; i < groupEnd; ++i, mask >>= 1) {
            if (src[i] & 0x80) {
                top |= mask;
            }
            dst[pos++] = static_cast<uint8_t>(src[i] & 0x7F);
        }
        dst[topPos] = top;
    }
    return pos;
}

size_t Unpack7(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity) {
    size_t out = 0;
    size_t pos = 0;
    // Ends when input or room runs out, even inside a group.
    while (pos < n && out < capacity) {
        const uint8_t top = src[pos++];
        uint8_t mask = 0x40;
        for (int k = 0; k < 7 && pos < n && out < capacity; ++k, mask >>= 1) {
            dst[out++] = static_cast<uint8_t>((src[pos++] & 0x7F) | ((top & mask) ? 0x80 : 0));
        }
    }
    return out;
}

} // namespace qvz
