#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvz {

// Whom a notice is for, as the client's open gave it. The port model only hands it back.
struct CallbackTarget {
    uintptr_t callback = 0;
    uint32_t kind = 0; // the Wine driver's DriverCallback flags; unused by the virtual ports
    uintptr_t handle = 0;
    uintptr_t instance = 0;
};

struct Notice {
    CallbackTarget target;
    uintptr_t handle = 0; // the model's handle of the port it concerns
    uint32_t message = 0;
    uintptr_t param1 = 0;
    uintptr_t param2 = 0;
    // A buffer a delivery filled and handed back (not one a reset or a misbehaving return
    // gave back): its bytes are what the port received.
    bool delivered = false;
};

// One thing a call of the port model leaves for its caller to do once its lock is released,
// in the order they are to be done: the client is never called back, nor a peer called, under
// the lock.
struct PortStep {
    enum class Kind : uint8_t {
        Notice,       // call the client back
        ToPeer,       // hand `bytes` to the peer behind output port `outPort`; its answer
                      // comes back through CPortModel::PeerAnswered
        Delivered,    // the reply with `note` from the peer of `outPort` reaches the input
        Lost,         // that reply found no buffer queued or no input open and started
        DeviceChange, // the system's device list changed
        Block,        // the client's call lasts until `atMs` (a send that blocks): the face
                      // waits with its lock released, then calls CPortModel::OutSendGone for
                      // `handle` on the same thread
    };
    Kind kind = Kind::Notice;
    Notice notice;
    int outPort = -1;
    std::vector<uint8_t> bytes;
    uint64_t note = 0;
    uint64_t atMs = 0;
    uintptr_t handle = 0; // Block: the output handle
};

struct Effects {
    Effects() { steps.reserve(2); } // most calls leave a step or two

    std::vector<PortStep> steps;
    std::vector<std::string> log; // only when the setup keeps a log
    bool wakeWorker = false;      // something was scheduled: NextDueMs may be earlier
    bool portsClosed = false;     // the last open port closed: time to write the dump

    bool HasNotices() const {
        for (const PortStep& step : steps) {
            if (step.kind == PortStep::Kind::Notice) {
                return true;
            }
        }
        return false;
    }
};

} // namespace qvz
