/*
 * Checks an instrument's memory against the segments that a sample's install is expected to write,
 * and words the result as one line of text. The comparison reaches memory through a reader
 * function alone, so it works with the builtin instrument or with a reader of the caller's own. It
 * stops reading at the first difference but goes on counting, so the totals describe the whole
 * expectation whatever the outcome.
 */
#include "testing/rig/MemoryCheck.h"

#include "instrument/VirtualInstrument.h"
#include "text/HexNumbers.h"

namespace qvz {

MemoryComparison CompareMemory(const std::map<uint32_t, std::vector<MemorySegment>>& expected,
                               const MemoryReader& read) {
    MemoryComparison result;
    for (const auto& [device, segments] : expected) {
        ++result.devices;
        for (const MemorySegment& segment : segments) {
            ++result.segments;
            result.bytes += segment.bytes.size();
            if (!result.equal) {
                continue;
            }
            const std::vector<uint8_t> found = read(device, segment.address, segment.bytes.size());
            for (size_t i = 0; i < segment.bytes.size(); ++i) {
                // A short read is a difference at its first absent byte: 3 bytes found for a
                // segment of 4 fail at i = 3, reported as "nothing". Bytes beyond the segment's
                // length are ignored.
                if (i < found.size() && found[i] == segment.bytes[i]) {
                    continue;
                }
                result.equal = false;
                result.firstDifference =
                    "device " + std::to_string(device) + " at " +
                    HexNumber(segment.address + static_cast<uint32_t>(i), 8) + ": " +
                    HexNumber(segment.bytes[i], 2) + " expected, " +
                    (i < found.size() ? HexNumber(found[i], 2) : std::string("nothing")) + " found";
                break;
            }
        }
    }
    return result;
}

MemoryComparison CompareInstrumentMemory(const SampleFile& sample,
                                         const VirtualInstrument& instrument) {
    return CompareMemory(ExpectedMemory(sample),
                         [&instrument](uint32_t device, uint32_t address, size_t length) {
                             // Without this test the cast below would wrap, 0x110 to 0x10, and
                             // another device's memory would be compared. The empty result makes
                             // the segment differ at its first byte.
                             if (device > 0xFF) {
                                 return std::vector<uint8_t>();
                             }
                             return instrument.Read(static_cast<uint8_t>(device), address, length);
                         });
}

std::string MemoryLine(const MemoryComparison& memory) {
    if (memory.equal) {
        return "Instrument memory: equal to what the data file meant to write (" +
               std::to_string(memory.bytes) + " bytes in " + std::to_string(memory.segments) +
               " segments on " + std::to_string(memory.devices) + " devices)";
    }
    return "Instrument memory: differs from what the data file meant to write, first at " +
           memory.firstDifference;
}

} // namespace qvz
