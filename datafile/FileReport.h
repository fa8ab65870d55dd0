#pragma once

#include "datafile/ScriptCheck.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvz {

// One entry as `qvz inspect` lists it.
struct EntryReport {
    std::string name; // escaped (EscapeText)
    uint32_t stored = 0;
    bool compressed = false;
    uint64_t expanded = 0;
    std::string note;
};

// What `qvz inspect` finds in a data file.
struct FileReport {
    bool sound = false;
    uint64_t size = 0;
    std::optional<uint32_t> storedChecksum;   // unset below 4 bytes
    std::optional<uint32_t> computedChecksum; // likewise
    std::optional<uint32_t> scriptBytes;      // S, once the checksum agrees
    std::vector<EntryReport> entries;
    std::string listing; // what could be read: size and checksum, the script, the entries
    std::string verdict; // one line, no line end: "sound", or "damaged: " and what is damaged
    // What loads but may not do what its author meant, in line order; the file's own first.
    std::vector<Finding> findings;
};

// `fileName` (no folder) is checked against the model table; empty: not checked.
FileReport InspectDataFile(const std::vector<uint8_t>& file, std::string_view fileName = {});

} // namespace qvz
