/*
 * Compares what the instrument holds with what the sample's script should leave there, in two
 * passes. The first reads back each expected segment and reports differing bytes; the second takes
 * the ranges the instrument lists as written and reports those the expected segments do not cover.
 * Both append to one list, so CompareInstalledMemory, which returns just the front entry, names a
 * stray write only when all the expected bytes match.
 */
#include "testing/faultsim/InstalledMemory.h"

#include "text/HexNumbers.h"

namespace qvz {

namespace {

constexpr uint64_t kJoinBelow = 64; // equal bytes between two differing ones still join them

void CompareSegment(const VirtualInstrument& instrument, uint32_t device,
                    const MemorySegment& segment, std::vector<MemoryDifference>& out) {
    const std::vector<uint8_t> held =
        instrument.Read(static_cast<uint8_t>(device), segment.address, segment.bytes.size());
    // Starts at null for each segment, so differences never join across two segments.
    MemoryDifference* open = nullptr;
    for (size_t i = 0; i < held.size(); ++i) {
        if (held[i] == segment.bytes[i]) {
            continue;
        }
        const uint64_t at = uint64_t{segment.address} + i;
        // The end is exclusive, so the subtraction counts the equal bytes between. After a
        // difference at 100 (end 101), one at 164 leaves 63 and joins; one at 165 leaves 64 and
        // starts a new entry.
        if (open != nullptr && at - open->end < kJoinBelow) {
            open->end = at + 1;
            continue;
        }
        out.push_back({device, at, at + 1,
                       "device " + std::to_string(device) + " holds " + HexNumber(held[i]) +
                           " at " + HexNumber(at) + ", the script wrote " +
                           HexNumber(segment.bytes[i])});
        // Taken again after each push_back, which may move the elements. Joining then only moves
        // the end; the text keeps describing the first byte.
        open = &out.back();
    }
}

} // namespace

std::vector<MemoryDifference> InstalledMemoryDifferences(const VirtualInstrument& instrument,
                                                         const SampleFile& sample) {
    std::vector<MemoryDifference> differences;
    const auto expected = ExpectedMemory(sample);
    for (const auto& [device, segments] : expected) {
        for (const MemorySegment& segment : segments) {
            CompareSegment(instrument, device, segment, differences);
        }
    }
    // A device byte travels as one 7-bit SysEx data byte.
    for (uint32_t device = 0; device <= 0x7F; ++device) {
        const auto it = expected.find(device);
        for (const ByteRange& written : instrument.WrittenRanges(static_cast<uint8_t>(device))) {
            bool inside = false;
            if (it != expected.end()) {
                // Expected segments are sorted and disjoint; a written range may span several
                // touching ones.
                uint64_t reach = written.begin;
                // One pass suffices because of the sorting. For a write 0x100..0x300 over segments
                // 0x100..0x200 and 0x200..0x300, reach goes 0x100, 0x200, 0x300 and the write is
                // inside; if the second began at 0x210, reach would stay at 0x200 and the whole
                // write be reported.
                for (const MemorySegment& segment : it->second) {
                    const uint64_t begin = segment.address;
                    const uint64_t end = begin + segment.bytes.size();
                    if (begin <= reach && end > reach) {
                        reach = end;
                    }
                }
                inside = reach >= written.end;
            }
            if (!inside) {
                differences.push_back({device, written.begin, written.end,
                                       "device " + std::to_string(device) + " was written at " +
                                           HexNumber(written.begin) + ".." +
                                           HexNumber(written.end) +
                                           ", where the script writes nothing"});
            }
        }
    }
    return differences;
}

std::string CompareInstalledMemory(const VirtualInstrument& instrument, const SampleFile& sample) {
    const std::vector<MemoryDifference> differences =
        InstalledMemoryDifferences(instrument, sample);
    return differences.empty() ? std::string() : differences.front().text;
}

} // namespace qvz
