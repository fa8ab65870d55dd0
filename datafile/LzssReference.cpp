/*
 * Expands an LZSS stream by keeping a real ring buffer, where each output byte goes to both dst
 * and the ring so that later references can read it back.
 */
#include "datafile/Lzss.h"

#include <array>

namespace qvz {

uint64_t LzssExpandReference(const uint8_t* src, uint32_t n, uint8_t* dst) {
    std::array<uint8_t, kLzssRingSize> ring{}; // 4078..4095 read as zero until written too
    uint32_t r = kLzssRingStart;
    uint16_t flags = 0;
    uint32_t i = 0;
    uint64_t count = 0;
    for (;;) {
        flags = static_cast<uint16_t>(flags >> 1);
        // The FF00 loaded with each flag byte counts the items: bit 8 stays set through seven
        // shifts and is clear after the eighth, when a new flag byte is due.
        if ((flags & 0x100) == 0) {
            if (i == n) {
                break;
            }
            flags = static_cast<uint16_t>(src[i++] | 0xFF00);
        }
        if (flags & 1) {
            if (i == n) {
                break;
            }
            const uint8_t c = src[i++];
            dst[count++] = c;
            ring[r] = c;
            r = (r + 1) % kLzssRingSize;
            continue;
        }
        if (i == n) {
            break;
        }
        const uint32_t b1 = src[i++];
        if (i == n) {
            break;
        }
        const uint32_t b2 = src[i++];
        const uint32_t p = b1 | ((b2 & 0xF0) << 4);
        const uint32_t len = (b2 & 0x0F) + kLzssMinMatch;
        for (uint32_t k = 0; k < len; ++k) {
            // Read and write alternate, so a match may overlap its own output: p = r - 1 repeats
            // the last byte len times.
            const uint8_t c = ring[(p + k) % kLzssRingSize];
            dst[count++] = c;
            ring[r] = c;
            r = (r + 1) % kLzssRingSize;
        }
    }
    return count;
}

} // namespace qvz
