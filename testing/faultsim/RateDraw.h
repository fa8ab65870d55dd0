#pragma once

#include "midi/virtual/Rng.h"
#include "testing/faultsim/FaultKinds.h"

namespace qvz {

// The fault mix of one seeded run, as the fault simulation and the Windows test driver both
// draw it: some seeds run clean, some meet only faults the protocol rides out, most meet
// anything.
struct DrawnRates {
    FaultRates rates;
    bool unplugAtModeOn = false; // the ports vanish while the first Update mode on awaits
    const char* profile = "";
};

DrawnRates DrawFaultRates(Rng& rng);

} // namespace qvz
