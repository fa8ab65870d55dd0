#pragma once

#include "instrument/VirtualInstrument.h"
#include "testing/samples/SampleData.h"

#include <string>

namespace qvz {

// Empty when the instrument holds exactly what the sample's script writes: every byte of
// every expected stretch, and no write block anywhere else (on any device). Otherwise the
// first difference, in words.
std::string CompareInstalledMemory(const VirtualInstrument& instrument, const SampleFile& sample);

} // namespace qvz
