// The whole-file checksum side by side, round by round, with two floors over the same 16 MiB:
// memcpy, which reads each byte and writes it, and the fastest read-only vector sum we can
// write, which only reads and adds: the least any byte sum can do. That floor is written here
// on its own, not taken from the checksum: four accumulators of sums of absolute differences
// against zero, 32 bytes at a time with AVX2 where the processor has it, else 16 with SSE2
// (AVX-512 was measured no faster on this machine's AMD EPYC).
#include "bench/data_sets.h"
#include "bench/paired_rounds.h"
#include "datafile/ByteSum.h"
#include "datafile/Container.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#define QVZ_BENCH_X86 1
#include <immintrin.h>
#endif

namespace {

constexpr double kFloor = 0.8; // at least 0.8 of either floor's speed

uint64_t PlainSum(const uint8_t* data, size_t n) {
    uint64_t total = 0;
    for (size_t i = 0; i < n; ++i) {
        total += data[i];
    }
    return total;
}

#ifdef QVZ_BENCH_X86
uint64_t Sse2Floor(const uint8_t* data, size_t n) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, b = zero, c = zero, d = zero;
    size_t i = 0;
    for (; n - i >= 64; i += 64) {
        const auto* p = reinterpret_cast<const __m128i*>(data + i);
        a = _mm_add_epi64(a, _mm_sad_epu8(_mm_loadu_si128(p), zero));
        b = _mm_add_epi64(b, _mm_sad_epu8(_mm_loadu_si128(p + 1), zero));
        c = _mm_add_epi64(c, _mm_sad_epu8(_mm_loadu_si128(p + 2), zero));
        d = _mm_add_epi64(d, _mm_sad_epu8(_mm_loadu_si128(p + 3), zero));
    }
    uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes),
                     _mm_add_epi64(_mm_add_epi64(a, b), _mm_add_epi64(c, d)));
    return lanes[0] + lanes[1] + PlainSum(data + i, n - i);
}

__attribute__((target("avx2"))) uint64_t Avx2Floor(const uint8_t* data, size_t n) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i a = zero, b = zero, c = zero, d = zero;
    size_t i = 0;
    for (; n - i >= 128; i += 128) {
        const auto* p = reinterpret_cast<const __m256i*>(data + i);
        a = _mm256_add_epi64(a, _mm256_sad_epu8(_mm256_loadu_si256(p), zero));
        b = _mm256_add_epi64(b, _mm256_sad_epu8(_mm256_loadu_si256(p + 1), zero));
        c = _mm256_add_epi64(c, _mm256_sad_epu8(_mm256_loadu_si256(p + 2), zero));
        d = _mm256_add_epi64(d, _mm256_sad_epu8(_mm256_loadu_si256(p + 3), zero));
    }
    uint64_t lanes[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes),
                        _mm256_add_epi64(_mm256_add_epi64(a, b), _mm256_add_epi64(c, d)));
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + PlainSum(data + i, n - i);
}

bool FloorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

uint64_t VectorSum(const uint8_t* data, size_t n) {
#ifdef QVZ_BENCH_X86
    static const bool avx2 = FloorHasAvx2();
    return avx2 ? Avx2Floor(data, n) : Sse2Floor(data, n);
#else
    return PlainSum(data, n);
#endif
}

// The data set as a data file image: its bytes, then their sum.
std::vector<uint8_t> Image() {
    std::vector<uint8_t> image = qvz::DataSetBytes(qvz::DataSet::Firmware);
    const auto sum = static_cast<uint32_t>(VectorSum(image.data(), image.size()));
    for (int shift = 24; shift >= 0; shift -= 8) {
        image.push_back(static_cast<uint8_t>(sum >> shift));
    }
    return image;
}

void BM_ChecksumAgainstFloors(benchmark::State& state) {
    const std::vector<uint8_t> image = Image();
    const auto length = static_cast<uint32_t>(image.size());
    std::vector<uint8_t> copy(image.size());
    qvz::RoundRatios ofMemcpy;
    qvz::RoundRatios ofSum;
    double checksumBest = 1e300, memcpyBest = 1e300, sumBest = 1e300;
    bool verified = true;
    size_t round = 0;
    for (auto _ : state) {
        double checksum = 0, copied = 0, summed = 0;
        const auto runChecksum = [&] {
            const double start = qvz::ThreadCpuSeconds();
            verified = qvz::VerifyFileChecksum(image.data(), length) && verified;
            benchmark::DoNotOptimize(verified);
            checksum = qvz::ThreadCpuSeconds() - start;
        };
        const auto runMemcpy = [&] {
            const double start = qvz::ThreadCpuSeconds();
            std::memcpy(copy.data(), image.data(), image.size());
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
            copied = qvz::ThreadCpuSeconds() - start;
        };
        const auto runSum = [&] {
            const double start = qvz::ThreadCpuSeconds();
            benchmark::DoNotOptimize(VectorSum(image.data(), image.size() - 4));
            summed = qvz::ThreadCpuSeconds() - start;
        };
        switch (round++ % 3) {
        case 0:
            runChecksum(), runMemcpy(), runSum();
            break;
        case 1:
            runMemcpy(), runSum(), runChecksum();
            break;
        default:
            runSum(), runChecksum(), runMemcpy();
            break;
        }
        // Speed against a floor's speed: the floor's time over the checksum's.
        ofMemcpy.Add(copied / checksum);
        ofSum.Add(summed / checksum);
        checksumBest = std::min(checksumBest, checksum);
        memcpyBest = std::min(memcpyBest, copied);
        sumBest = std::min(sumBest, summed);
    }
    if (!verified) {
        state.SkipWithError("the checksum did not verify");
        return;
    }
    state.counters["of_memcpy"] = ofMemcpy.Median();
    state.counters["of_memcpy_worst"] = ofMemcpy.Worst();
    state.counters["of_vector_sum"] = ofSum.Median();
    state.counters["of_vector_sum_worst"] = ofSum.Worst();
    state.counters["floor"] = kFloor;
    const double gb = static_cast<double>(image.size()) / 1e9;
    state.counters["checksum_GBps"] = gb / checksumBest;
    state.counters["memcpy_GBps"] = gb / memcpyBest;
    state.counters["vector_sum_GBps"] = gb / sumBest;
    // Which floor ran, and which kernel the checksum took (0 portable, 1 SSE2, 2 AVX2).
#ifdef QVZ_BENCH_X86
    state.counters["floor_avx2"] = FloorHasAvx2() ? 1 : 0;
#endif
    state.counters["checksum_kernel"] = static_cast<double>(qvz::ChosenByteSumKernel());
}
BENCHMARK(BM_ChecksumAgainstFloors)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
