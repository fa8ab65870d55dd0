/*
 * Steps through the expected segments in ascending device number, asks the caller's reader for the
 * same stretches until one byte differs, and returns that first mismatch with totals of what was
 * expected.
 */
#include "testing/rig/MemoryCheck.h"

#include <cstdio>

namespace qvz {

namespace {

std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

} // namespace

MemoryComparison CompareMemory(const std::map<uint32_t, std::vector<MemorySegment>>& expected,
                               const MemoryReader& read) {
    MemoryComparison result;
    for (const auto& [device, segments] : expected) {
        ++result.devices;
        for (const MemorySegment& segment : segments) {
            ++result.segments;
            result.bytes += segment.bytes.size();
            // Once a difference is known, later segments are counted but no longer read, so the
            // totals still cover the whole expectation.
            if (!result.equal) {
                continue;
            }
            const std::vector<uint8_t> found = read(device, segment.address, segment.bytes.size());
            for (size_t i = 0; i < segment.bytes.size(); ++i) {
                // A short read counts as a difference at its first absent byte, reported as
                // "nothing"; surplus bytes are ignored.
                if (i < found.size() && found[i] == segment.bytes[i]) {
                    continue;
                }
                result.equal = false;
                result.firstDifference =
                    "device " + std::to_string(device) + " at " +
                    Hex(segment.address + static_cast<uint32_t>(i), 8) + ": " +
                    Hex(segment.bytes[i], 2) + " expected, " +
                    (i < found.size() ? Hex(found[i], 2) : std::string("nothing")) + " found";
                break;
            }
        }
    }
    return result;
}

} // namespace qvz
