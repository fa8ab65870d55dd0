// The expansion side by side with the textbook ring decoder on four kinds of data, ratio by
// round: the expansion alone, and the whole load path (the sizing pass and then the
// expansion, as OPEN_DATA_FILE runs them) against the textbook's own two passes; and the
// compressor.
#include "bench/data_sets.h"
#include "bench/paired_rounds.h"
#include "datafile/Container.h"
#include "datafile/Lzss.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

namespace {

using qvz::DataSet;

// At least twice the textbook's speed: the expansion against the textbook expansion, and the
// load path against the textbook's own sizing pass and expansion. The format stores no
// expanded size, so any decoder of it that fills an exactly sized buffer, as this one must,
// makes two passes; a load measured against the textbook's expansion alone would ask our two
// passes together for half the time of one textbook pass (each, where both cost alike, four
// times its textbook counterpart). That figure is printed too (load_x_one_pass), no floor.
constexpr double kFloor = 2.0;

// The decoder as it is usually written: a ring, one flag bit and one byte at a time. With
// `kWrite` false it is the sizing pass written the same way: every step but the store to dst.
template <bool kWrite>
size_t TextbookPass(const uint8_t* src, size_t n, uint8_t* dst) {
    uint8_t ring[4096] = {};
    unsigned r = 4078;
    unsigned flags = 0;
    size_t i = 0;
    size_t out = 0;
    const auto put = [&](uint8_t c) {
        if constexpr (kWrite) {
            dst[out] = c;
        }
        ++out;
        ring[r++] = c;
        r &= 4095;
    };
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
            put(src[i++]);
        } else {
            if (i + 1 >= n) {
                break;
            }
            const unsigned p = src[i] | ((src[i + 1] & 0xF0) << 4);
            const unsigned len = (src[i + 1] & 0x0F) + 3;
            i += 2;
            for (unsigned k = 0; k < len; ++k) {
                put(ring[(p + k) & 4095]);
            }
        }
    }
    benchmark::DoNotOptimize(ring); // the sizing pass keeps its ring as the textbook's does
    return out;
}

size_t TextbookExpand(const uint8_t* src, size_t n, uint8_t* dst) {
    return TextbookPass<true>(src, n, dst);
}

size_t TextbookMeasure(const uint8_t* src, size_t n) {
    return TextbookPass<false>(src, n, nullptr);
}

// A data set as a compressed entry of a data file: "ZIRL", the header, the stream.
struct Entry {
    std::vector<uint8_t> bytes;
    const uint8_t* Stream() const { return bytes.data() + qvz::kCompressedHeaderBytes; }
    uint32_t StreamBytes() const {
        return static_cast<uint32_t>(bytes.size()) - qvz::kCompressedHeaderBytes;
    }
};

const Entry& EntryOf(DataSet set) {
    static std::array<Entry, std::size(qvz::kDataSets)> entries;
    Entry& entry = entries[static_cast<size_t>(set)];
    if (entry.bytes.empty()) {
        const std::vector<uint8_t>& data = qvz::DataSetBytes(set);
        entry.bytes.assign(qvz::kCompressedHeaderBytes, 0);
        std::memcpy(entry.bytes.data(), "ZIRL", 4);
        const std::vector<uint8_t> stream = qvz::LzssCompress(data.data(), data.size());
        entry.bytes.insert(entry.bytes.end(), stream.begin(), stream.end());
    }
    return entry;
}

// The installer's load of the entry: its size from the sizing pass, then the expansion.
uint32_t Load(const Entry& entry, uint8_t* dst) {
    qvz::DataImage image{entry.bytes.data(), static_cast<uint32_t>(entry.bytes.size()), 0};
    const auto d = static_cast<uint32_t>(entry.bytes.size());
    const uint32_t size = qvz::GetDecodedSize(image, d);
    return qvz::DecodeEntry(image, dst, d) != 0 ? size : 0;
}

void BM_ExpandPair(benchmark::State& state, DataSet set) {
    const std::vector<uint8_t>& data = qvz::DataSetBytes(set);
    const Entry& entry = EntryOf(set);
    std::vector<uint8_t> out(data.size());
    enum Side { kTextbook, kTextbookSize, kFast, kSize, kLoad, kSides };
    const auto run = [&](int side) {
        const double start = qvz::ThreadCpuSeconds();
        switch (side) {
        case kTextbook:
            benchmark::DoNotOptimize(
                TextbookExpand(entry.Stream(), entry.StreamBytes(), out.data()));
            break;
        case kTextbookSize:
            benchmark::DoNotOptimize(TextbookMeasure(entry.Stream(), entry.StreamBytes()));
            break;
        case kFast:
            qvz::LzssExpand(entry.Stream(), entry.StreamBytes(), out.data());
            benchmark::DoNotOptimize(out.data());
            break;
        case kSize:
            benchmark::DoNotOptimize(qvz::LzssMeasure(entry.Stream(), entry.StreamBytes()));
            break;
        default:
            benchmark::DoNotOptimize(Load(entry, out.data()));
            break;
        }
        benchmark::ClobberMemory();
        return qvz::ThreadCpuSeconds() - start;
    };
    qvz::RoundRatios fastX;
    qvz::RoundRatios loadX;
    qvz::RoundRatios loadXOnePass;
    std::array<double, kSides> best;
    best.fill(1e300);
    size_t round = 0;
    for (auto _ : state) {
        std::array<double, kSides> seconds{};
        for (int k = 0; k < kSides; ++k) { // each side takes the first place in turn
            const int side = static_cast<int>((k + round) % kSides);
            seconds[side] = run(side);
        }
        ++round;
        fastX.Add(seconds[kTextbook] / seconds[kFast]);
        loadX.Add((seconds[kTextbook] + seconds[kTextbookSize]) / seconds[kLoad]);
        loadXOnePass.Add(seconds[kTextbook] / seconds[kLoad]);
        for (int side = 0; side < kSides; ++side) {
            best[side] = std::min(best[side], seconds[side]);
        }
    }

    std::vector<uint8_t> check(data.size());
    if (TextbookExpand(entry.Stream(), entry.StreamBytes(), check.data()) != data.size() ||
        check != data || TextbookMeasure(entry.Stream(), entry.StreamBytes()) != data.size() ||
        Load(entry, out.data()) != data.size() || out != data) {
        state.SkipWithError("an expansion differs from the data");
        return;
    }
    state.counters["fast_x"] = fastX.Median();
    state.counters["fast_x_worst"] = fastX.Worst();
    state.counters["load_x"] = loadX.Median();
    state.counters["load_x_worst"] = loadX.Worst();
    state.counters["load_x_one_pass"] = loadXOnePass.Median();
    state.counters["floor_x"] = kFloor;
    state.counters["textbook_ms"] = best[kTextbook] * 1e3;
    state.counters["textbook_size_ms"] = best[kTextbookSize] * 1e3;
    state.counters["fast_ms"] = best[kFast] * 1e3;
    state.counters["size_ms"] = best[kSize] * 1e3;
    state.counters["load_ms"] = best[kLoad] * 1e3;
    state.counters["stream_ratio"] =
        static_cast<double>(entry.StreamBytes()) / static_cast<double>(data.size());
}
BENCHMARK_CAPTURE(BM_ExpandPair, firmware, DataSet::Firmware)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(BM_ExpandPair, machine_code, DataSet::MachineCode)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(BM_ExpandPair, zero_heavy, DataSet::ZeroHeavy)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(BM_ExpandPair, random, DataSet::Random)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

const std::vector<uint8_t>& Firmware() {
    return qvz::DataSetBytes(DataSet::Firmware);
}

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
