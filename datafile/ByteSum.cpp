#include "datafile/ByteSum.h"

#include <initializer_list>

// The vector kernels need GCC's or Clang's target attribute and processor check; elsewhere
// only the portable one is built.
#if (defined(__x86_64__) || defined(_M_X64)) && defined(__GNUC__)
#define QVZ_BYTE_SUM_X86 1
#include <immintrin.h>
#endif

namespace qvz {

namespace {

uint64_t PortableSum(const uint8_t* data, size_t length) {
    // 256 bytes sum to at most 65280, so a chunk's sum fits 16 bits: a fixed-length 16-bit
    // reduction that compilers vectorise at -O2 (eight or more lanes at a time), where a
    // 32-bit sum of bytes is left a byte at a time.
    constexpr size_t kChunkBytes = 256;
    uint64_t total = 0;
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

#ifdef QVZ_BYTE_SUM_X86
// PSADBW against zero sums each 8 bytes into a 64-bit lane; four accumulators keep four
// additions in flight, so the loop runs at the pace of the loads.
uint64_t Sse2Sum(const uint8_t* data, size_t length) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, b = zero, c = zero, d = zero;
    size_t i = 0;
    for (; length - i >= 64; i += 64) {
        const auto* p = reinterpret_cast<const __m128i*>(data + i);
        a = _mm_add_epi64(a, _mm_sad_epu8(_mm_loadu_si128(p), zero));
        b = _mm_add_epi64(b, _mm_sad_epu8(_mm_loadu_si128(p + 1), zero));
        c = _mm_add_epi64(c, _mm_sad_epu8(_mm_loadu_si128(p + 2), zero));
        d = _mm_add_epi64(d, _mm_sad_epu8(_mm_loadu_si128(p + 3), zero));
    }
    alignas(16) uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes),
                    _mm_add_epi64(_mm_add_epi64(a, b), _mm_add_epi64(c, d)));
    return lanes[0] + lanes[1] + PortableSum(data + i, length - i);
}

__attribute__((target("avx2"))) uint64_t Avx2Sum(const uint8_t* data, size_t length) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i a = zero, b = zero, c = zero, d = zero;
    size_t i = 0;
    for (; length - i >= 128; i += 128) {
        const auto* p = reinterpret_cast<const __m256i*>(data + i);
        a = _mm256_add_epi64(a, _mm256_sad_epu8(_mm256_loadu_si256(p), zero));
        b = _mm256_add_epi64(b, _mm256_sad_epu8(_mm256_loadu_si256(p + 1), zero));
        c = _mm256_add_epi64(c, _mm256_sad_epu8(_mm256_loadu_si256(p + 2), zero));
        d = _mm256_add_epi64(d, _mm256_sad_epu8(_mm256_loadu_si256(p + 3), zero));
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes),
                       _mm256_add_epi64(_mm256_add_epi64(a, b), _mm256_add_epi64(c, d)));
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + Sse2Sum(data + i, length - i);
}
#endif

} // namespace

bool ByteSumKernelAvailable(ByteSumKernel kernel) {
    switch (kernel) {
    case ByteSumKernel::Portable:
        return true;
#ifdef QVZ_BYTE_SUM_X86
    case ByteSumKernel::Sse2:
        return true;
    case ByteSumKernel::Avx2:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
#endif
    default:
        return false;
    }
}

ByteSumKernel ChosenByteSumKernel() {
    static const ByteSumKernel chosen = [] {
        for (const ByteSumKernel k : {ByteSumKernel::Avx2, ByteSumKernel::Sse2}) {
            if (ByteSumKernelAvailable(k)) {
                return k;
            }
        }
        return ByteSumKernel::Portable;
    }();
    return chosen;
}

uint32_t ByteSumWith(ByteSumKernel kernel, const uint8_t* data, size_t length) {
    if (!ByteSumKernelAvailable(kernel)) {
        kernel = ByteSumKernel::Portable;
    }
    switch (kernel) {
#ifdef QVZ_BYTE_SUM_X86
    case ByteSumKernel::Sse2:
        return static_cast<uint32_t>(Sse2Sum(data, length));
    case ByteSumKernel::Avx2:
        return static_cast<uint32_t>(Avx2Sum(data, length));
#endif
    default:
        return static_cast<uint32_t>(PortableSum(data, length));
    }
}

uint32_t ByteSum(const uint8_t* data, size_t length) {
    return ByteSumWith(ChosenByteSumKernel(), data, length);
}

} // namespace qvz
