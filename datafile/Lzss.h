#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvz {

// LZSS with a 4096-byte ring that starts as zero bytes, write index 4078, flag bits least
// significant first (1 = literal), matches of 3 to 18 bytes. A stream simply ends: a pass stops
// at the first byte it needs and does not find.
inline constexpr uint32_t kLzssRingSize = 4096;
inline constexpr uint32_t kLzssRingStart = 4078;
inline constexpr uint32_t kLzssMinMatch = 3;
inline constexpr uint32_t kLzssMaxMatch = 18;

// The number of bytes the stream of n bytes expands to, modulo 2^32.
uint32_t LzssMeasure(const uint8_t* src, uint32_t n);

// The same count without the wrap; above 2^32 - 1 only for streams of hundreds of megabytes.
uint64_t LzssMeasureWide(const uint8_t* src, uint32_t n);

// True when the expansion of the stream has fewer than 2^32 bytes, so that a 32-bit size
// describes it. Measures only streams long enough to reach that size.
bool LzssSizeFitsU32(const uint8_t* src, uint32_t n);

// Writes the expansion of the stream to dst, which holds LzssMeasureWide(src, n) bytes; no
// byte past them is written.
void LzssExpand(const uint8_t* src, uint32_t n, uint8_t* dst);

// The plain algorithm, one byte at a time through the ring: the reference the fast pass must
// equal. Returns the number of bytes written.
uint64_t LzssExpandReference(const uint8_t* src, uint32_t n, uint8_t* dst);

// A stream that LzssExpand turns back into exactly `size` bytes of `data`.
std::vector<uint8_t> LzssCompress(const uint8_t* data, size_t size);

} // namespace qvz
