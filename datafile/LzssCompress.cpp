#include "datafile/Lzss.h"

#include <algorithm>
#include <bit>

namespace qvz {

namespace {

// The expander sees the 4096 bytes before the data as zeros: the compressor works on a copy of
// the data behind such a prefix, so matches into the initial ring are found like any other.
constexpr size_t kPrefix = kLzssRingSize;
constexpr uint32_t kMaxHashBits = 15;
constexpr uint32_t kMaxChain = 256;

struct Match {
    uint32_t length = 0;
    uint32_t distance = 0;
};

class MatchFinder {
public:
    // Small inputs get a smaller head table: filling it would cost more than the search.
    MatchFinder(const uint8_t* buf, size_t size)
        : m_buf(buf), m_size(size),
          m_hashBits(
              std::clamp<uint32_t>(static_cast<uint32_t>(std::bit_width(size)), 10, kMaxHashBits)),
          m_head(size_t{1} << m_hashBits, -1), m_prev(kLzssRingSize, -1) {}

    void Insert(size_t pos) {
        if (pos + kLzssMinMatch > m_size) {
            return;
        }
        const uint32_t h = Hash(pos);
        m_prev[pos & (kLzssRingSize - 1)] = m_head[h];
        m_head[h] = static_cast<int64_t>(pos);
    }

    // The longest match for `pos` at distance 1 to 4096, the nearest of equal length.
    Match Find(size_t pos) const {
        Match best;
        const size_t maxLength = std::min<size_t>(kLzssMaxMatch, m_size - pos);
        if (maxLength < kLzssMinMatch) {
            return best;
        }
        const size_t lowest = pos - kLzssRingSize;
        const uint8_t* here = m_buf + pos;
        int64_t cand = m_head[Hash(pos)];
        for (uint32_t chain = kMaxChain; cand >= 0 && static_cast<size_t>(cand) >= lowest && chain;
             --chain) {
            const uint8_t* there = m_buf + cand;
            if (there[best.length] == here[best.length] || best.length == 0) {
                uint32_t length = 0;
                while (length < maxLength && there[length] == here[length]) {
                    ++length;
                }
                if (length > best.length) {
                    best = {length, static_cast<uint32_t>(pos - static_cast<size_t>(cand))};
                    if (length == maxLength) {
                        break;
                    }
                }
            }
            cand = m_prev[static_cast<size_t>(cand) & (kLzssRingSize - 1)];
        }
        if (best.length < kLzssMinMatch) {
            best = {};
        }
        return best;
    }

private:
    uint32_t Hash(size_t pos) const {
        const uint32_t v = m_buf[pos] | (m_buf[pos + 1] << 8) | (m_buf[pos + 2] << 16);
        return (v * 2654435761u) >> (32 - m_hashBits);
    }

    const uint8_t* m_buf;
    size_t m_size;
    uint32_t m_hashBits;
    std::vector<int64_t> m_head;
    std::vector<int64_t> m_prev; // by position modulo the window
};

class StreamWriter {
public:
    explicit StreamWriter(size_t dataSize) { m_out.reserve(dataSize + dataSize / 8 + 16); }

    void Literal(uint8_t c) {
        Item(true);
        m_out.push_back(c);
    }

    // A match at output index `at`: the ring position is counted back from the write index.
    void Reference(size_t at, uint32_t distance, uint32_t length) {
        Item(false);
        const uint32_t r = static_cast<uint32_t>((kLzssRingStart + at) & (kLzssRingSize - 1));
        const uint32_t p = (r - distance) & (kLzssRingSize - 1);
        m_out.push_back(static_cast<uint8_t>(p & 0xFF));
        m_out.push_back(static_cast<uint8_t>(((p >> 4) & 0xF0) | (length - kLzssMinMatch)));
    }

    std::vector<uint8_t> Take() { return std::move(m_out); }

private:
    void Item(bool literal) {
        if (m_bit == 8) {
            m_flagAt = m_out.size();
            m_out.push_back(0);
            m_bit = 0;
        }
        if (literal) {
            m_out[m_flagAt] = static_cast<uint8_t>(m_out[m_flagAt] | (1u << m_bit));
        }
        ++m_bit;
    }

    std::vector<uint8_t> m_out;
    size_t m_flagAt = 0;
    uint32_t m_bit = 8;
};

} // namespace

std::vector<uint8_t> LzssCompress(const uint8_t* data, size_t size) {
    std::vector<uint8_t> buf(kPrefix, 0);
    buf.insert(buf.end(), data, data + size);
    MatchFinder finder(buf.data(), buf.size());
    for (size_t pos = 0; pos < kPrefix; ++pos) {
        finder.Insert(pos);
    }
    StreamWriter out(size);
    size_t pos = kPrefix;
    Match match = finder.Find(pos);
    while (pos < buf.size()) {
        if (match.length == 0) {
            out.Literal(buf[pos]);
            finder.Insert(pos);
            ++pos;
            match = pos < buf.size() ? finder.Find(pos) : Match{};
            continue;
        }
        // Lazy matching: a longer match one byte later is worth a literal first.
        finder.Insert(pos);
        const Match next =
            match.length < kLzssMaxMatch && pos + 1 < buf.size() ? finder.Find(pos + 1) : Match{};
        if (next.length > match.length) {
            out.Literal(buf[pos]);
            ++pos;
            match = next;
            continue;
        }
        out.Reference(pos - kPrefix, match.distance, match.length);
        for (size_t k = 1; k < match.length; ++k) {
            finder.Insert(pos + k);
        }
        pos += match.length;
        match = pos < buf.size() ? finder.Find(pos) : Match{};
    }
    return out.Take();
}

} // namespace qvz
