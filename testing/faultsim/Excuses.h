#pragma once

#include "host/sim/SimEvent.h"
#include "testing/faultsim/FaultKinds.h"
#include "testing/faultsim/FaultyCable.h"
#include "testing/faultsim/InstalledMemory.h"
#include "testing/rig/Intake.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvz {

// What a fault may have touched: a stretch of one device's addresses.
struct Scope {
    uint32_t device = 0;
    uint64_t begin = 0;
    uint64_t end = 0;
};

// A fault of a run that the protocol cannot see, and what it touched: the block, area or
// device selection of the request it damaged or whose reply it changed.
struct Excuse {
    Blind blind = Blind::None;
    std::string fault; // in words, naming the request
    std::vector<Scope> scopes;
};

// The run's faults that may pass unseen and took effect: a damaged Set update device or Area
// read request; a reply changed unseen (a failure turned into success, area top bits) that
// the installer took; and every reply the installer took for a request that was not that
// request's answer (an old, repeated or foreign one). Their scopes come from what the
// installer sent: the device in effect, the block of the request, the area read.
std::vector<Excuse> FindExcuses(const std::vector<SimEvent>& events, const Intake& intake,
                                const std::vector<AppliedFault>& faults,
                                const std::vector<FaultyCable::Delivery>& deliveries);
inline std::vector<Excuse> FindExcuses(const std::vector<SimEvent>& events, const Intake& intake,
                                       const FaultyCable& cable) {
    return FindExcuses(events, intake, cable.Log(), cable.Deliveries());
}

// True when every difference lies within the scopes of the excuses on its device; `used`
// receives the excuses that cover some part of one.
bool AllExcused(const std::vector<MemoryDifference>& differences,
                const std::vector<Excuse>& excuses, std::vector<const Excuse*>& used);

} // namespace qvz
