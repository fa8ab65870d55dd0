#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvz {

// A report on a data file: checksum, script, and a table of its entries. False, with the
// report saying what is damaged, when the file is not sound.
bool InspectDataFile(const std::vector<uint8_t>& file, std::string& report);

} // namespace qvz
