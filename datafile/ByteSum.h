#pragma once

#include <cstddef>
#include <cstdint>

namespace qvz {

// The sum of `length` bytes modulo 2^32: the data file's whole-file checksum.
uint32_t ByteSum(const uint8_t* data, size_t length);

} // namespace qvz
