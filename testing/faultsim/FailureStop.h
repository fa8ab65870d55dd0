#pragma once

#include "host/sim/SimEvent.h"
#include "testing/faultsim/Ending.h"
#include "testing/rig/Intake.h"

#include <string>
#include <vector>

namespace qvz {

// A failure status that the installer took must end the run at once with the stop box: after
// it nothing is sent but, where the run had raised the baud rate, the one Baud rate reset just
// before the box; the ending is the error box, and it comes after the failure. The findings
// of the first failure taken, if any.
std::vector<std::string> CheckFailureStops(const Intake& intake,
                                           const std::vector<SimEvent>& events,
                                           const EndingCheck& check);

} // namespace qvz
