#pragma once

#include "midi/virtual/Peer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qvz::vmidi {

// An external peer on 127.0.0.1, spoken to in the bridge's lines over one TCP connection.
// Each message waits (bounded) for the peer's DONE, so the peer sets the pace.
std::unique_ptr<IPeer> ConnectBridgePeer(uint16_t port, std::string& error);

} // namespace qvz::vmidi
