#pragma once

#include "tools/qvz-demo/DemoOptions.h"

#include <ostream>
#include <string>

namespace qvz {

// One demo: writes the sample data file into the working directory, runs the installer on the
// terminal host against the virtual instrument on its own driver thread, then reports whether
// the completion message was shown and whether the instrument's memory holds what the data
// file meant to write. Returns the exit status: 0 for both, else 1.
int RunDemo(const DemoOptions& options, const std::string& appName, std::ostream& out);

} // namespace qvz
