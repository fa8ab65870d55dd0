#pragma once

#include "midi/virtual/Peer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qvz {

// An instrument reduced to its answers: every request is acknowledged at once with status 01,
// the Model request with the model's name. No memory, no checks, no faults, so that a run
// measures the installer's side alone.
struct AckPeerOptions {
    std::string model = "NV10";
    uint32_t replyDelayMs = 0;
    // Called with every Data packet before it is acknowledged (to check what was sent).
    std::function<void(const uint8_t* bytes, size_t length)> onPacket;
};

PeerFunction MakeAckPeer(AckPeerOptions options = {});

} // namespace qvz
