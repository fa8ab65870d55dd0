#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvz {

// What `qvz inspect` finds in a data file.
struct FileReport {
    bool sound = false;
    std::string listing; // what could be read: size and checksum, the script, the entries
    std::string verdict; // one line, no line end: "sound", or "damaged: " and what is damaged
    // What loads but may not do what its author meant, one line each (no line end).
    std::vector<std::string> warnings;
};

FileReport InspectDataFile(const std::vector<uint8_t>& file);

} // namespace qvz
