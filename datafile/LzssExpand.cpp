#include "datafile/Lzss.h"

#include <array>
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
inline void Copy16(uint8_t* to, const uint8_t* from) {
    uint64_t words[2];
    std::memcpy(words, from, 16);
    std::memcpy(to, words, 16);
}

// A match inside the fast loop, where at least 32 bytes of output follow the current group:
// the copies may write up to 32 bytes from `c` and read up to 32 bytes from `c - d`. Bytes
// written past the match are overwritten by later items before anything reads them.
inline void CopyMatchFast(uint8_t* dst, size_t c, size_t d, uint32_t len) {
    uint8_t* out = dst + c;
    if (d > c) {
        CopyMatchExact(dst, c, d, len); // reaches into the ring's initial zeros
        return;
    }
    const uint8_t* from = out - d;
    if (d >= len) {
        // The source ends before the match starts: the bytes copied past `len` land beyond it.
        Copy16(out, from);
        if (len > 16) {
            Copy16(out + 16, from + 16);
        }
    } else if (d == 1) {
        std::memset(out, *from, len);
    } else if (d >= 8) {
        for (uint32_t k = 0; k < len; k += 8) {
            Copy8(out + k, from + k); // each chunk reads bytes written before it
        }
    } else {
        for (uint32_t k = 0; k < len; ++k) {
            out[k] = from[k];
        }
    }
}

// What a flag byte says about its group of eight items.
struct GroupLayout {
    uint8_t bytes = 0;       // item bytes after the flag byte
    uint8_t fixedOutput = 0; // literals plus 3 for each reference
    uint8_t references = 0;
    uint8_t lengthAt[8] = {}; // offset of each reference's second byte
};

constexpr std::array<GroupLayout, 256> MakeGroupLayouts() {
    std::array<GroupLayout, 256> layouts{};
    for (uint32_t flags = 0; flags < 256; ++flags) {
        GroupLayout& g = layouts[flags];
        for (uint32_t k = 0; k < 8; ++k) {
            if ((flags >> k) & 1) {
                g.bytes = static_cast<uint8_t>(g.bytes + 1);
                g.fixedOutput = static_cast<uint8_t>(g.fixedOutput + 1);
            } else {
                g.lengthAt[g.references++] = static_cast<uint8_t>(g.bytes + 1);
                g.bytes = static_cast<uint8_t>(g.bytes + 2);
                g.fixedOutput = static_cast<uint8_t>(g.fixedOutput + kLzssMinMatch);
            }
        }
    }
    return layouts;
}

constexpr std::array<GroupLayout, 256> kGroupLayouts = MakeGroupLayouts();

} // namespace

uint64_t LzssMeasureWide(const uint8_t* src, uint32_t n) {
    uint64_t count = 0;
    uint32_t i = 0;
    // Whole groups (flag byte and eight items of at most two bytes each) without end tests;
    // the flag byte alone says where each reference's length nibble lies.
    while (n - i >= 17) {
        const GroupLayout& layout = kGroupLayouts[src[i++]];
        const uint8_t* items = src + i;
        uint32_t lengths = 0;
        for (uint32_t m = 0; m < layout.references; ++m) {
            lengths += items[layout.lengthAt[m]] & 0x0F;
        }
        count += layout.fixedOutput + lengths;
        i += layout.bytes;
    }
    uint16_t flags = 0;
    for (;;) {
        flags = static_cast<uint16_t>(flags >> 1);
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
            ++i;
            ++count;
            continue;
        }
        if (n - i < 2) {
            break;
        }
        count += (src[i + 1] & 0x0F) + kLzssMinMatch;
        i += 2;
    }
    return count;
}

uint32_t LzssMeasure(const uint8_t* src, uint32_t n) {
    return static_cast<uint32_t>(LzssMeasureWide(src, n));
}

bool LzssSizeFitsU32(const uint8_t* src, uint32_t n) {
    // No item outputs more than nine bytes for each input byte it takes.
    if (uint64_t{n} * 9 <= UINT32_MAX) {
        return true;
    }
    return LzssMeasureWide(src, n) <= UINT32_MAX;
}

void LzssExpand(const uint8_t* src, uint32_t n, uint8_t* dst) {
    // This group and four whole groups after it: at least 32 more output bytes follow this
    // group's, so the wide copies stay inside dst.
    constexpr uint32_t kFastInput = 17 * 5;
    size_t c = 0;
    uint32_t i = 0;
    while (n - i >= kFastInput) {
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
