#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qvz {

struct InstallOptions {
    std::filesystem::path dir = "."; // the data files' folder
    std::string in;                  // the input port: a name, an hw: id or a path; empty: found
    std::string out;                 // the same for the output
    bool listPorts = false;
    std::optional<uint16_t> languageId; // unset: from the locale
    std::filesystem::path guardDir;     // of the instance guard; empty: the runtime folder
};

// Parses qvz-install's arguments. Returns -1 when the run is to go ahead; otherwise the exit
// status (0 after --help, 2 for a usage error), with what to print in `message`.
int ParseInstallOptions(int argc, const char* const* argv, InstallOptions& out,
                        std::string& message);

} // namespace qvz
