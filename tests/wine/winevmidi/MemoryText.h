#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvz::vmidi {

// The text form of one stretch of instrument memory, as the driver's dump and the expected
// memory of a sample both write it:
//   range <device> <address hex> <length> <FNV-1a 64 of the bytes, hex>
//   bytes <device> <address hex> <up to 32 bytes in hex>      (one line per 32 bytes)
std::string FormatMemoryRange(uint32_t device, uint64_t address, const std::vector<uint8_t>& bytes);

uint64_t Fnv1a64(const uint8_t* bytes, size_t length);

} // namespace qvz::vmidi
