#pragma once

#include <memory>

namespace qvz {

class IMidiServices;

// Keeps an object alive for memory a driver may still reach after its port could not be
// closed: until the process ends, or until the driver behind `services` is gone for good
// (ReleaseKept). Stays reachable, so leak checkers do not report it.
void KeepAlive(std::shared_ptr<void> object, const IMidiServices* services);

// The driver behind `services` is gone and calls nobody back any more: what was kept for it
// goes. A platform's own services never are; virtual ports are at the end of each run.
void ReleaseKept(const IMidiServices* services);

} // namespace qvz
