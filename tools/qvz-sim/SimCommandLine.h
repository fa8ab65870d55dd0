#pragma once

#include "testing/rig/InstallRig.h"

#include <string>
#include <vector>

namespace qvz {

struct SimCommandLine {
    InstallRigOptions rig;
    std::string transcriptPath; // empty: standard output
};

// Parses qvz-sim's arguments. Returns -1 when the run is to go ahead; otherwise the exit
// status (0 after --help, 2 for a usage error), with what to print in `message`.
int ParseSimCommandLine(int argc, const char* const* argv, SimCommandLine& out,
                        std::string& message);

// The command that repeats the run, every option spelled out.
std::string ReproduceCommand(const SimCommandLine& cmd);

} // namespace qvz
