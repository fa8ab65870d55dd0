#pragma once

#include "midi/MidiCtrl.h"

#include <string>

namespace qvz {

// One install log line for an open by name: opened (and as which device), or why not (missing,
// busy, the call that failed and the platform's text), and the ports of that direction present.
// `direction` is "input" or "output".
std::string DescribePortOpen(const char* direction, const std::string& name,
                             const PortOpenReport& report, int deviceId);

} // namespace qvz
