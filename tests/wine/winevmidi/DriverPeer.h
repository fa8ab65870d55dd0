#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvz::vmidi {

// What the instrument behind the ports does in answer to one message: the same three acts as
// the peer bridge's REPLY, UNPLUG and REPLUG lines, each after a delay counted from the send.
struct PeerAction {
    enum class Kind { Reply, Unplug, Replug };
    Kind kind = Kind::Reply;
    uint32_t delayMs = 0;
    std::vector<uint8_t> bytes; // Reply: one returned input buffer's worth
};

// The device side behind the two ports. Called with the driver's lock held, never from a
// client callback.
class IDriverPeer {
public:
    virtual ~IDriverPeer() = default;
    // A whole message has left the output port. False when the peer has failed for good (a
    // bridge that lost its connection); the driver then stops calling it.
    virtual bool OnMessage(const uint8_t* bytes, size_t length, uint64_t nowMs,
                           std::vector<PeerAction>& actions) = 0;
    // Lines describing the peer's state for the dump written when the ports close (memory per
    // device as ranges with their bytes). Empty when the peer keeps none.
    virtual std::string StateText() = 0;
};

} // namespace qvz::vmidi
