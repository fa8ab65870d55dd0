#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace qvz {

// A half-open stretch [begin, end) of addresses; 64-bit so that a range may end at 2^32.
struct ByteRange {
    uint64_t begin = 0;
    uint64_t end = 0;
    bool operator==(const ByteRange&) const = default;
};

// Disjoint ranges kept merged: overlapping and touching ranges become one.
class RangeSet {
public:
    void Add(uint64_t begin, uint64_t end);
    void Clear() { m_ranges.clear(); }
    bool Empty() const { return m_ranges.empty(); }
    std::vector<ByteRange> Ranges() const; // in address order

private:
    std::map<uint64_t, uint64_t> m_ranges; // begin -> end
};

} // namespace qvz
