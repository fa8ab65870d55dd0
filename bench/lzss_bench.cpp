// Expansion against the textbook ring decoder, the whole-file checksum against memcpy, and the
// compressor, on firmware-like sample data.
#include "datafile/Container.h"
#include "datafile/Lzss.h"
#include "testing/samples/SampleData.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr size_t kImageBytes = 16u << 20;

const std::vector<uint8_t>& Firmware() {
    static const std::vector<uint8_t> data = qvz::MakeFirmware(2024, kImageBytes);
    return data;
}

const std::vector<uint8_t>& Stream() {
    static const std::vector<uint8_t> stream =
        qvz::LzssCompress(Firmware().data(), Firmware().size());
    return stream;
}

// The decoder as it is usually written: a ring, one flag bit and one byte at a time.
size_t TextbookExpand(const uint8_t* src, size_t n, uint8_t* dst) {
    uint8_t ring[4096] = {};
    unsigned r = 4078;
    unsigned flags = 0;
    size_t i = 0;
    size_t out = 0;
    for (;;) {
        if (((flags >>= 1) & 256) == 0) {
            if (i >= n) {
                break;
            }
            flags = src[i++] | 0xFF00;
        }
        if (flags & 1) {
            if (i >= n) {
                break;
            }
            const uint8_t c = src[i++];
            dst[out++] = c;
            ring[r++] = c;
            r &= 4095;
        } else {
            if (i + 1 >= n) {
                break;
            }
            const unsigned p = src[i] | ((src[i + 1] & 0xF0) << 4);
            const unsigned len = (src[i + 1] & 0x0F) + 3;
            i += 2;
            for (unsigned k = 0; k < len; ++k) {
                const uint8_t c = ring[(p + k) & 4095];
                dst[out++] = c;
                ring[r++] = c;
                r &= 4095;
            }
        }
    }
    return out;
}

void BM_ExpandFast(benchmark::State& state) {
    const std::vector<uint8_t>& stream = Stream();
    std::vector<uint8_t> out(Firmware().size());
    for (auto _ : state) {
        qvz::LzssExpand(stream.data(), static_cast<uint32_t>(stream.size()), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (out != Firmware()) {
        state.SkipWithError("expansion differs");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_ExpandFast)->Unit(benchmark::kMillisecond);

void BM_ExpandTextbook(benchmark::State& state) {
    const std::vector<uint8_t>& stream = Stream();
    std::vector<uint8_t> out(Firmware().size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(TextbookExpand(stream.data(), stream.size(), out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_ExpandTextbook)->Unit(benchmark::kMillisecond);

void BM_Measure(benchmark::State& state) {
    const std::vector<uint8_t>& stream = Stream();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            qvz::LzssMeasure(stream.data(), static_cast<uint32_t>(stream.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Firmware().size()));
}
BENCHMARK(BM_Measure)->Unit(benchmark::kMillisecond);

void BM_FileChecksum(benchmark::State& state) {
    const std::vector<uint8_t>& image = Firmware();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            qvz::VerifyFileChecksum(image.data(), static_cast<uint32_t>(image.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_FileChecksum)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
    const std::vector<uint8_t>& image = Firmware();
    std::vector<uint8_t> copy(image.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), image.data(), image.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

void BM_Compress(benchmark::State& state) {
    const std::vector<uint8_t>& data = Firmware();
    size_t packed = 0;
    for (auto _ : state) {
        packed = qvz::LzssCompress(data.data(), data.size()).size();
        benchmark::DoNotOptimize(packed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(data.size());
}
BENCHMARK(BM_Compress)->Unit(benchmark::kMillisecond)->Iterations(3);

// A simple greedy compressor of the same format, to compare ratios with: one candidate per
// 3-byte hash (the last position seen), the longest match taken at once, no lazy step, no
// matches into the initial ring.
std::vector<uint8_t> GreedyCompress(const uint8_t* data, size_t size) {
    constexpr size_t kWindow = qvz::kLzssRingSize - qvz::kLzssMaxMatch;
    std::vector<int64_t> last(1u << 16, -1);
    std::vector<uint8_t> out;
    size_t flagAt = 0;
    int item = 8;
    auto hash = [&](size_t i) {
        return ((data[i] << 8) ^ (data[i + 1] << 4) ^ data[i + 2]) & 0xFFFF;
    };
    for (size_t i = 0; i < size;) {
        if (item == 8) {
            flagAt = out.size();
            out.push_back(0);
            item = 0;
        }
        size_t length = 0;
        size_t from = 0;
        if (i + qvz::kLzssMinMatch <= size) {
            const uint32_t h = hash(i);
            const int64_t cand = last[h];
            last[h] = static_cast<int64_t>(i);
            if (cand >= 0 && i - static_cast<size_t>(cand) <= kWindow) {
                from = static_cast<size_t>(cand);
                while (length < qvz::kLzssMaxMatch && i + length < size &&
                       data[from + length] == data[i + length]) {
                    ++length;
                }
            }
        }
        if (length >= qvz::kLzssMinMatch) {
            const uint32_t ring = (qvz::kLzssRingStart + from) % qvz::kLzssRingSize;
            out.push_back(static_cast<uint8_t>(ring & 0xFF));
            out.push_back(static_cast<uint8_t>(((ring >> 4) & 0xF0) | (length - 3)));
            i += length;
        } else {
            out[flagAt] |= static_cast<uint8_t>(1u << item);
            out.push_back(data[i]);
            ++i;
        }
        ++item;
    }
    return out;
}

void BM_CompressGreedy(benchmark::State& state) {
    const std::vector<uint8_t>& data = Firmware();
    std::vector<uint8_t> packed;
    for (auto _ : state) {
        packed = GreedyCompress(data.data(), data.size());
        benchmark::DoNotOptimize(packed.data());
    }
    std::vector<uint8_t> back(
        qvz::LzssMeasure(packed.data(), static_cast<uint32_t>(packed.size())));
    qvz::LzssExpand(packed.data(), static_cast<uint32_t>(packed.size()), back.data());
    if (back != data) {
        state.SkipWithError("the greedy stream does not expand back");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(data.size());
}
BENCHMARK(BM_CompressGreedy)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
