/*
 * Sums bytes: negated and cut to seven bits for the checksums, plain for blocks, where `start`
 * carries a sum on from piece to piece.
 */
#include "protocol/Checksums.h"

namespace qvz {

uint8_t PacketChecksum(const uint8_t* bytes, size_t n) {
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        sum = static_cast<uint8_t>(sum + bytes[i]);
    }
    // In hex, a sum of 61 gives 9F, masked to 1F; 61 + 1F = 80, whose low seven bits are 0.
    return static_cast<uint8_t>((0x100 - sum) & 0x7F);
}

uint8_t AreaChecksum(uint32_t sevenBitSum) {
    return static_cast<uint8_t>((0u - sevenBitSum) & 0x7F);
}

uint32_t BlockSum(const uint8_t* bytes, size_t n, uint32_t start) {
    uint32_t sum = start;
    for (size_t i = 0; i < n; ++i) {
        sum += bytes[i];
    }
    return sum;
}

} // namespace qvz
