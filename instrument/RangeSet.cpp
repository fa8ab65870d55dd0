#include "instrument/RangeSet.h"

#include <algorithm>

namespace qvz {

void RangeSet::Add(uint64_t begin, uint64_t end) {
    if (begin >= end) {
        return;
    }
    // The first range that could touch [begin, end) is the last one starting at or before it.
    auto it = m_ranges.upper_bound(begin);
    if (it != m_ranges.begin() && std::prev(it)->second >= begin) {
        --it;
    }
    while (it != m_ranges.end() && it->first <= end) {
        begin = std::min(begin, it->first);
        end = std::max(end, it->second);
        it = m_ranges.erase(it);
    }
    m_ranges.emplace(begin, end);
}

std::vector<ByteRange> RangeSet::Ranges() const {
    std::vector<ByteRange> ranges;
    ranges.reserve(m_ranges.size());
    for (const auto& [begin, end] : m_ranges) {
        ranges.push_back({begin, end});
    }
    return ranges;
}

} // namespace qvz
