#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qvz {

struct DemoOptions {
    // The working directory: its data file for `model` is run when there is one, else the
    // sample is written there; empty: a temporary folder with the sample, removed afterwards.
    std::filesystem::path dir;
    bool force = false; // write the sample over the data file in `dir`
    std::string model = "NV10";
    std::string faults;                 // fault plan text of the instrument
    uint32_t replyMs = 5;               // the instrument's time to answer a request
    uint32_t wireRate = 0;              // bytes per second on the wire; 0: the wire takes no time
    uint32_t entryKiB = 64;             // typical entry size of the sample
    uint64_t seed = 1;                  // of the sample's data
    std::optional<uint16_t> languageId; // unset: from the locale
    std::filesystem::path guardDir;     // of the instance guard; empty: the runtime folder
};

// Parses qvz-demo's arguments. Returns -1 when the run is to go ahead; otherwise the exit
// status (0 after --help, 2 for a usage error), with what to print in `message`.
int ParseDemoOptions(int argc, const char* const* argv, DemoOptions& out, std::string& message);

} // namespace qvz
