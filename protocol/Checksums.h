#pragma once

#include <cstddef>
#include <cstdint>

namespace qvz {

// Packet checksum: (-S) AND 7F, S the byte sum of the covered bytes modulo 256.
uint8_t PacketChecksum(const uint8_t* bytes, size_t n);

// Area checksum byte for the 7-bit data bytes as sent (top-bits bytes not counted).
uint8_t AreaChecksum(uint32_t sevenBitSum);
constexpr bool AreaChecksumOk(uint32_t sevenBitSum, uint8_t checksum) {
    return ((sevenBitSum + checksum) & 0x7F) == 0;
}

// Block sum: the 8-bit data bytes in an unsigned 32-bit counter.
uint32_t BlockSum(const uint8_t* bytes, size_t n, uint32_t start = 0);

} // namespace qvz
