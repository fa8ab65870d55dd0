#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace qvz {

struct PtyInstrumentOptions {
    // Where the model's sample data file is written (when the folder holds none for it, or
    // with `force`), and its memory compared at the end; empty: no data file.
    std::filesystem::path dir;
    bool force = false;
    std::string model = "NV10";
    std::string faults;             // fault plan text
    uint32_t replyMs = 5;           // the instrument's time to answer a request
    uint32_t entryKiB = 64;         // typical entry size of the sample
    uint64_t seed = 1;              // of the sample's data
    std::filesystem::path requests; // every message received, one hex line each; empty: none
};

// Parses qvz-pty-instrument's arguments. Returns -1 when the run is to go ahead; otherwise the
// exit status (0 after --help, 2 for a usage error), with what to print in `message`.
int ParsePtyInstrumentOptions(int argc, const char* const* argv, PtyInstrumentOptions& out,
                              std::string& message);

} // namespace qvz
