#pragma once

#include "instrument/VirtualInstrument.h"
#include "testing/samples/SampleData.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvz {

// A stretch of one device where the instrument's memory is not what the script meant:
// expected bytes that differ (from the first differing byte to the last, runs of equal bytes
// shorter than 64 between them included), or a write where the script writes nothing.
struct MemoryDifference {
    uint32_t device = 0;
    uint64_t begin = 0;
    uint64_t end = 0;
    std::string text; // in words, with the first differing byte
};

// Every difference, device by device in address order; empty when the instrument holds
// exactly what the sample's script writes: every byte of every expected stretch, and no write
// block anywhere else (on any device).
std::vector<MemoryDifference> InstalledMemoryDifferences(const VirtualInstrument& instrument,
                                                         const SampleFile& sample);

// The first of them in words; empty when there is none.
std::string CompareInstalledMemory(const VirtualInstrument& instrument, const SampleFile& sample);

} // namespace qvz
