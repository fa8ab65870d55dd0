#pragma once

#include <memory>

namespace qvz {

// Keeps an object alive until the process ends, for memory a driver may still reach after its
// port could not be closed. Stays reachable, so leak checkers do not report it.
void KeepAlive(std::shared_ptr<void> object);

} // namespace qvz
