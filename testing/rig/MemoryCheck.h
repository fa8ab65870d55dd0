#pragma once

#include "testing/samples/SampleData.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qvz {

class VirtualInstrument;

struct MemoryComparison {
    bool equal = true;
    size_t bytes = 0;
    size_t segments = 0;
    size_t devices = 0;
    std::string firstDifference; // empty when equal
};

// `length` bytes of the instrument's memory of `device` from `address` on.
using MemoryReader =
    std::function<std::vector<uint8_t>(uint32_t device, uint32_t address, size_t length)>;

// Whether the memory holds every expected segment byte for byte; names the first byte that
// differs.
MemoryComparison CompareMemory(const std::map<uint32_t, std::vector<MemorySegment>>& expected,
                               const MemoryReader& read);

// The instrument's memory against what the sample's install means to write.
MemoryComparison CompareInstrumentMemory(const SampleFile& sample,
                                         const VirtualInstrument& instrument);

// One line for a person: "Instrument memory: equal to what the data file meant to write (...)"
// or where it differs first.
std::string MemoryLine(const MemoryComparison& memory);

} // namespace qvz
