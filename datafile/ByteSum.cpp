#include "datafile/ByteSum.h"

namespace qvz {

uint32_t ByteSum(const uint8_t* data, size_t length) {
    // 256 bytes sum to at most 65280, so a chunk's sum fits 16 bits: a fixed-length 16-bit
    // reduction that compilers vectorise at -O2 (eight or more lanes at a time), where a
    // 32-bit sum of bytes is left a byte at a time.
    constexpr size_t kChunkBytes = 256;
    uint32_t total = 0;
    size_t i = 0;
    for (; length - i >= kChunkBytes; i += kChunkBytes) {
        uint16_t chunk = 0;
        for (size_t k = 0; k < kChunkBytes; ++k) {
            chunk = static_cast<uint16_t>(chunk + data[i + k]);
        }
        total += chunk;
    }
    for (; i < length; ++i) {
        total += data[i];
    }
    return total;
}

} // namespace qvz
