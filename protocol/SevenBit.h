#pragma once

#include <cstddef>
#include <cstdint>

namespace qvz {

// n data bytes take n + ceil(n / 7) bytes on the wire.
constexpr size_t PackedSize(size_t n) {
    return n + (n + 6) / 7;
}

// Packs n bytes in groups of up to seven, each behind its top-bits byte. Returns bytes written.
size_t Pack7(const uint8_t* src, size_t n, uint8_t* dst);

// Device side: unpacks `n` wire bytes (top-bits bytes and 7-bit data). Returns data bytes
// written, at most `capacity`.
size_t Unpack7(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity);

} // namespace qvz
