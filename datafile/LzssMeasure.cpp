#include "datafile/Lzss.h"

#include <array>
#include <bit>
#include <cstring>

namespace qvz {

namespace {

static_assert(std::endian::native == std::endian::little ||
              std::endian::native == std::endian::big);

// What a flag byte says about its group of eight items: how many bytes the items take, what
// they output before the references' length nibbles are added, and where those nibbles lie
// in the sixteen bytes after the flag byte (0F under each reference's second byte, as the
// bytes stand in memory once loaded into two words).
struct GroupSizes {
    uint64_t lengthMask[2] = {};
    uint32_t bytes = 0;
    uint32_t fixedOutput = 0;
};

constexpr std::array<GroupSizes, 256> MakeGroupSizes() {
    std::array<GroupSizes, 256> table{};
    for (uint32_t flags = 0; flags < 256; ++flags) {
        GroupSizes& g = table[flags];
        uint8_t mask[16] = {};
        for (uint32_t k = 0; k < 8; ++k) {
            if ((flags >> k) & 1) {
                g.bytes += 1;
                g.fixedOutput += 1;
            } else {
                mask[g.bytes + 1] = 0x0F;
                g.bytes += 2;
                g.fixedOutput += kLzssMinMatch;
            }
        }
        for (uint32_t b = 0; b < 16; ++b) {
            const uint32_t at = std::endian::native == std::endian::little ? b % 8 : 7 - b % 8;
            g.lengthMask[b / 8] |= uint64_t{mask[b]} << (8 * at);
        }
    }
    return table;
}

constexpr std::array<GroupSizes, 256> kGroupSizes = MakeGroupSizes();

// Eight bytes of at most 30 each: their sum, gathered in the top byte without a carry.
inline uint64_t SumOfBytes(uint64_t word) {
    return (word * 0x0101010101010101ull) >> 56;
}

} // namespace

uint64_t LzssMeasureWide(const uint8_t* src, uint32_t n) {
    uint64_t count = 0;
    uint32_t i = 0;
    // Whole groups (a flag byte and at most sixteen item bytes) without end tests. A group of
    // eight literals, the common case of data that does not compress, is told by its flag
    // byte alone, so the next group's place does not wait for a table.
    while (n - i >= 17) {
        if (n - i >= 17 + 27 && (src[i] & src[i + 9] & src[i + 18] & src[i + 27]) == 0xFF) {
            count += 32;
            i += 36;
            continue;
        }
        const GroupSizes& g = kGroupSizes[src[i]];
        uint64_t items[2];
        std::memcpy(items, src + i + 1, sizeof items);
        const uint64_t nibbles = (items[0] & g.lengthMask[0]) + (items[1] & g.lengthMask[1]);
        count += g.fixedOutput + SumOfBytes(nibbles);
        i += 1 + g.bytes;
    }
    // The stream's end, item by item: a pass stops at the first byte it needs and lacks.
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

} // namespace qvz
