#include "testing/faultsim/InstalledMemory.h"

#include <cstdio>

namespace qvz {

namespace {
std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    return text;
}
} // namespace

std::string CompareInstalledMemory(const VirtualInstrument& instrument, const SampleFile& sample) {
    const auto expected = ExpectedMemory(sample);
    for (const auto& [device, segments] : expected) {
        for (const MemorySegment& segment : segments) {
            const std::vector<uint8_t> held = instrument.Read(
                static_cast<uint8_t>(device), segment.address, segment.bytes.size());
            for (size_t i = 0; i < held.size(); ++i) {
                if (held[i] != segment.bytes[i]) {
                    return "device " + std::to_string(device) + " holds " + Hex(held[i]) + " at " +
                           Hex(segment.address + i) + ", the script wrote " + Hex(segment.bytes[i]);
                }
            }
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
                return "device " + std::to_string(device) + " was written at " +
                       Hex(written.begin) + ".." + Hex(written.end) +
                       ", where the script writes nothing";
            }
        }
    }
    return {};
}

} // namespace qvz
