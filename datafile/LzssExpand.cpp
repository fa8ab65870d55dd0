#include "datafile/Lzss.h"

#include <bit>
#include <cstring>

namespace qvz {

namespace {

constexpr uint32_t kRingMask = kLzssRingSize - 1;

// How far back the ring position p lies from the byte about to be written at output index c:
// 1 to 4096. A byte further back than the output holds is still the ring's initial zero.
inline size_t MatchDistance(size_t c, uint32_t p) {
    const uint32_t r = static_cast<uint32_t>((kLzssRingStart + c) & kRingMask);
    return ((r - p - 1) & kRingMask) + 1;
}

inline void CopyMatchExact(uint8_t* dst, size_t c, size_t d, uint32_t len) {
    for (uint32_t k = 0; k < len; ++k, ++c) {
        dst[c] = c >= d ? dst[c - d] : 0;
    }
}

// The plain algorithm from a group boundary on, writing exactly the bytes it outputs.
void ExpandTail(const uint8_t* src, uint32_t n, uint32_t i, uint8_t* dst, size_t c) {
    uint16_t flags = 0;
    for (;;) {
        flags = static_cast<uint16_t>(flags >> 1);
        if ((flags & 0x100) == 0) {
            if (i == n) {
                return;
            }
            flags = static_cast<uint16_t>(src[i++] | 0xFF00);
        }
        if (flags & 1) {
            if (i == n) {
                return;
            }
            dst[c++] = src[i++];
            continue;
        }
        if (n - i < 2) {
            return; // a reference cut after its first byte outputs nothing
        }
        const uint32_t b1 = src[i];
        const uint32_t b2 = src[i + 1];
        i += 2;
        const uint32_t len = (b2 & 0x0F) + kLzssMinMatch;
        CopyMatchExact(dst, c, MatchDistance(c, b1 | ((b2 & 0xF0) << 4)), len);
        c += len;
    }
}

// Through registers: the ranges may overlap (in the bytes that land past the match).
inline void Copy8(uint8_t* to, const uint8_t* from) {
    uint64_t word;
    std::memcpy(&word, from, 8);
    std::memcpy(to, &word, 8);
}

// A match inside the fast loop, where at least 32 bytes of output follow the current group:
// the copies may write up to 24 bytes from `c`. Bytes written past the match are overwritten
// by later items before anything reads them.
inline void CopyMatchFast(uint8_t* dst, size_t c, size_t d, uint32_t len) {
    uint8_t* out = dst + c;
    if (d > c) {
        CopyMatchExact(dst, c, d, len); // reaches into the ring's initial zeros
        return;
    }
    const uint8_t* from = out - d;
    if (d >= 8) {
        // Each chunk reads only bytes written before it; three cover the longest match, so
        // no test of the length is needed.
        Copy8(out, from);
        Copy8(out + 8, from + 8);
        Copy8(out + 16, from + 16);
    } else if (d == 1) {
        const uint64_t run = *from * 0x0101010101010101ull;
        std::memcpy(out, &run, 8);
        std::memcpy(out + 8, &run, 8);
        std::memcpy(out + 16, &run, 8);
    } else {
        for (uint32_t k = 0; k < len; ++k) {
            out[k] = from[k];
        }
    }
}

} // namespace

void LzssExpand(const uint8_t* src, uint32_t n, uint8_t* dst) {
    // This group and four whole groups after it: at least 32 more output bytes follow this
    // group's, so the wide copies stay inside dst.
    constexpr uint32_t kFastInput = 17 * 5;
    size_t c = 0;
    uint32_t i = 0;
    while (n - i >= kFastInput) {
        // Groups of eight literals, told by their flag bytes alone.
        if (n - i >= kFastInput + 27 && (src[i] & src[i + 9] & src[i + 18] & src[i + 27]) == 0xFF) {
            Copy8(dst + c, src + i + 1);
            Copy8(dst + c + 8, src + i + 10);
            Copy8(dst + c + 16, src + i + 19);
            Copy8(dst + c + 24, src + i + 28);
            c += 32;
            i += 36;
            continue;
        }
        if (src[i] == 0xFF) {
            Copy8(dst + c, src + i + 1);
            c += 8;
            i += 9;
            continue;
        }
        uint32_t flags = src[i++];
        uint32_t left = 8;
        for (;;) {
            const uint32_t run = static_cast<uint32_t>(std::countr_one(flags));
            Copy8(dst + c, src + i); // a run of literals, at most eight
            c += run;
            i += run;
            left -= run;
            if (left == 0) {
                break;
            }
            flags >>= run + 1;
            const uint32_t b1 = src[i];
            const uint32_t b2 = src[i + 1];
            i += 2;
            const uint32_t len = (b2 & 0x0F) + kLzssMinMatch;
            CopyMatchFast(dst, c, MatchDistance(c, b1 | ((b2 & 0xF0) << 4)), len);
            c += len;
            if (--left == 0) {
                break;
            }
        }
    }
    ExpandTail(src, n, i, dst, c);
}

} // namespace qvz
