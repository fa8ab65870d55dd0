#include "datafile/Lzss.h"

#include <gtest/gtest.h>

#include <random>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace qvz {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Expand(const Bytes& stream) {
    const uint32_t n = static_cast<uint32_t>(stream.size());
    Bytes out(LzssMeasure(stream.data(), n)); // exactly sized: a write past it is caught
    LzssExpand(stream.data(), n, out.data());
    return out;
}

Bytes ExpandReference(const Bytes& stream) {
    Bytes out(stream.size() * 9 + 16);
    out.resize(
        LzssExpandReference(stream.data(), static_cast<uint32_t>(stream.size()), out.data()));
    return out;
}

TEST(Lzss, EdgeStreamsExpandAsThePlainAlgorithm) {
    struct Case {
        const char* what;
        Bytes stream;
        Bytes expected;
    };
    const Bytes abc = {'a', 'b', 'c'};
    const std::vector<Case> cases = {
        {"empty stream", {}, {}},
        {"flag byte alone", {0x00}, {}},
        {"FF and three literals; five flag bits ignored", {0xFF, 'a', 'b', 'c'}, abc},
        {"match to position 0 gives zeros, not blanks", {0x00, 0x00, 0x00}, Bytes(3, 0)},
        {"00 and one byte: the cut reference outputs nothing", {0x00, 0x05}, {}},
        {"match at r - 1 of length 18 repeats the last byte",
         {0x01, 'x', 0xEE, 0xFF}, // p = FEE = 4078, the byte just written
         Bytes(19, 'x')},
        {"ring positions 4078..4095 read as zero before written",
         {0x00, 0xF0, 0xF2, 0xEE, 0xF0}, // p = FF0 length 5 reads ahead of r, then FEE
         Bytes(8, 0)},
        {"literals then a match reaching back across the ring's end",
         {0x0F, 'p', 'q', 'r', 's', 0xEE, 0xF1}, // p = 4078: "pqrs" written at 4078..4081
         {'p', 'q', 'r', 's', 'p', 'q', 'r', 's'}},
        {"literal cut off after its flag", {0x01}, {}},
        {"ninth item needs a new flag byte",
         {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0x01, 9},
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Expand(c.stream), c.expected) << c.what;
        EXPECT_EQ(ExpandReference(c.stream), c.expected) << c.what;
    }
}

TEST(Lzss, WrappedRingReferencesFollowTheRingAfterManyBytes) {
    // 5000 literals fill the ring past its start; a reference to position 0 then reads the
    // byte written at output index 18 (r was 4078 at index 0).
    Bytes stream;
    Bytes data;
    for (int i = 0; i < 5000; ++i) {
        if (i % 8 == 0) {
            stream.push_back(0xFF);
        }
        stream.push_back(static_cast<uint8_t>(i * 7));
        data.push_back(static_cast<uint8_t>(i * 7));
    }
    stream.push_back(0x00);
    stream.push_back(0x00);
    stream.push_back(0x00);
    const Bytes out = Expand(stream);
    ASSERT_EQ(out.size(), 5003u);
    EXPECT_EQ(out[5000], data[18]);
    EXPECT_EQ(out[5002], data[20]);
    EXPECT_EQ(out, ExpandReference(stream));
}

// Streams whose references favour what the fast expander treats apart: distances of 1 to 20
// (overlapping copies), exactly the length, zeros before the output, and the ring's far end.
// Out of every 16 items `literals` are literals on average: at 15 most groups are eight
// literals, in runs of every length, between groups that hold references.
Bytes RandomStream(std::mt19937& rng, size_t items, uint32_t literals = 6) {
    Bytes stream;
    size_t produced = 0;
    size_t flagAt = 0;
    for (size_t k = 0; k < items; ++k) {
        if (k % 8 == 0) {
            flagAt = stream.size();
            stream.push_back(0);
        }
        if (rng() % 16 < literals) {
            stream[flagAt] = static_cast<uint8_t>(stream[flagAt] | (1u << (k % 8)));
            stream.push_back(static_cast<uint8_t>(rng()));
            ++produced;
            continue;
        }
        const uint32_t length = 3 + rng() % 16;
        uint32_t distance = 0;
        switch (rng() % 5 + 3) {
        case 3:
            distance = 1 + rng() % 20;
            break;
        case 4:
            distance = length;
            break;
        case 5:
            distance = 4096 - rng() % 20;
            break;
        default:
            distance = 1 + rng() % 4096;
            break;
        }
        const uint32_t r = static_cast<uint32_t>((kLzssRingStart + produced) % 4096);
        const uint32_t p = (r - distance) % 4096;
        stream.push_back(static_cast<uint8_t>(p));
        stream.push_back(static_cast<uint8_t>(((p >> 4) & 0xF0) | (length - 3)));
        produced += length;
    }
    return stream;
}

TEST(Lzss, FastExpanderEqualsThePlainAlgorithmOnRandomStreams) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        const size_t items = round < 200 ? rng() % 200 : rng() % 20000;
        Bytes stream = RandomStream(rng, items, round % 2 == 0 ? 6 : 15);
        // Cut anywhere: inside a group, after a flag byte, between a reference's two bytes.
        stream.resize(stream.size() -
                      (stream.empty() ? 0 : rng() % std::min<size_t>(stream.size(), 5)));
        const Bytes expected = ExpandReference(stream);
        ASSERT_EQ(LzssMeasureWide(stream.data(), static_cast<uint32_t>(stream.size())),
                  expected.size());
        ASSERT_EQ(Expand(stream), expected) << "round " << round;
    }
    for (int round = 0; round < 50; ++round) {
        Bytes noise(rng() % 3000);
        for (uint8_t& b : noise) {
            b = static_cast<uint8_t>(rng());
        }
        ASSERT_EQ(Expand(noise), ExpandReference(noise)) << "noise " << round;
    }
}

// A 1 MiB stretch of stream: groups of eight 18-byte references (17 bytes, 144 out) and one
// group of seven and a literal (16 bytes, 127 out) to fill it.
Bytes ReferenceChunk() {
    constexpr size_t kChunkBytes = size_t{1} << 20;
    Bytes chunk(kChunkBytes, 0xFF); // position FFF, length 18
    size_t i = 0;
    for (; i + 17 <= kChunkBytes - 16; i += 17) {
        chunk[i] = 0x00;
    }
    chunk[i] = 0x80; // the last item a literal
    return chunk;
}
constexpr uint64_t kChunkOutput = (((size_t{1} << 20) - 16) / 17) * 144 + 127;

// `copies` copies of `chunk` back to back; on Linux all of them are the chunk's own pages,
// mapped again and again, so that a stream of hundreds of megabytes takes one.
class RepeatedBytes {
public:
    RepeatedBytes(const Bytes& chunk, size_t copies) : m_total(chunk.size() * copies) {
#if defined(__linux__)
        const int fd = memfd_create("lzss-chunk", 0);
        if (fd >= 0 &&
            write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size())) {
            void* base = mmap(nullptr, m_total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (base != MAP_FAILED) {
                m_mapped = static_cast<uint8_t*>(base);
                for (size_t k = 0; k < copies && m_mapped != nullptr; ++k) {
                    if (mmap(m_mapped + k * chunk.size(), chunk.size(), PROT_READ,
                             MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED) {
                        munmap(m_mapped, m_total);
                        m_mapped = nullptr;
                    }
                }
            }
        }
        if (fd >= 0) {
            close(fd);
        }
        if (m_mapped != nullptr) {
            return;
        }
#endif
        m_copy.reserve(m_total);
        for (size_t k = 0; k < copies; ++k) {
            m_copy.insert(m_copy.end(), chunk.begin(), chunk.end());
        }
    }
    ~RepeatedBytes() {
#if defined(__linux__)
        if (m_mapped != nullptr) {
            munmap(m_mapped, m_total);
        }
#endif
    }
    RepeatedBytes(const RepeatedBytes&) = delete;
    RepeatedBytes& operator=(const RepeatedBytes&) = delete;

    const uint8_t* Data() const {
        return m_mapped != nullptr ? m_mapped : m_copy.data();
    }

private:
    size_t m_total;
    uint8_t* m_mapped = nullptr;
    Bytes m_copy;
};

// No stream shorter than 507 MB expands past 2^32 - 1 bytes (17 bytes give at most 144): here
// 484 MiB of references expand to 4.3 GB, where a 32-bit size would wrap to a small buffer
// that the expansion then overruns. One MiB less still fits.
TEST(Lzss, StreamSizeThatWouldWrapIsRefused) {
    EXPECT_TRUE(LzssSizeFitsU32(nullptr, 0));
    const Bytes chunk = ReferenceChunk();
    constexpr size_t kCopies = 484;
    static_assert(kCopies * kChunkOutput > UINT32_MAX &&
                  (kCopies - 1) * kChunkOutput <= UINT32_MAX);
    const RepeatedBytes stream(chunk, kCopies);
    const auto n = static_cast<uint32_t>(chunk.size() * kCopies);
    EXPECT_EQ(LzssMeasureWide(stream.Data(), n), kCopies * kChunkOutput);
    EXPECT_FALSE(LzssSizeFitsU32(stream.Data(), n));
    EXPECT_TRUE(LzssSizeFitsU32(stream.Data(), n - static_cast<uint32_t>(chunk.size())));
}

Bytes Sample(const std::string& kind, size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    static const char* words[] = {"note ", "velocity ", "patch ", "bank ", "tone\r\n", "wave "};
    size_t i = 0;
    while (i < size) {
        if (kind == "random") {
            out[i++] = static_cast<uint8_t>(rng());
        } else if (kind == "text") {
            for (const char* w = words[rng() % 6]; *w && i < size; ++w) {
                out[i++] = static_cast<uint8_t>(*w);
            }
        } else if (kind == "zeros") {
            out[i++] = (rng() % 50 == 0) ? static_cast<uint8_t>(rng()) : 0;
        } else {
            out[i++] = 'A'; // period one
        }
    }
    return out;
}

TEST(Lzss, CompressorOutputExpandsBackExactly) {
    for (const char* kind : {"random", "text", "zeros", "period1"}) {
        for (size_t size : {0, 1, 2, 3, 17, 18, 19, 4095, 4096, 4097, 70000}) {
            const Bytes data = Sample(kind, size, static_cast<uint32_t>(size));
            const Bytes stream = LzssCompress(data.data(), data.size());
            ASSERT_EQ(Expand(stream), data) << kind << " " << size;
        }
    }
}

TEST(Lzss, CompressorApproachesTheFormatsBest) {
    // Runs are best sent as 18-byte references: two bytes and one flag bit each. The zero run
    // needs no literal at all, as the ring starts zero-filled.
    const size_t n = 18 * 8 * 100;
    const Bytes zeros(n, 0);
    EXPECT_EQ(LzssCompress(zeros.data(), n).size(), 100u * 17);
    const Bytes run = Sample("period1", n, 0);
    EXPECT_LE(LzssCompress(run.data(), n).size(), 100u * 17 + 3);
    // Text of six words: a few literals per word at first, then long references.
    const Bytes text = Sample("text", 100000, 3);
    EXPECT_LT(LzssCompress(text.data(), text.size()).size(), text.size() / 5);
    // Noise cannot shrink: nine bits a byte.
    const Bytes noise = Sample("random", 100000, 4);
    EXPECT_LE(LzssCompress(noise.data(), noise.size()).size(), noise.size() * 9 / 8 + 1);
}

} // namespace
} // namespace qvz
