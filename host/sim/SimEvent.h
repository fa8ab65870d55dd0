#pragma once

#include "host/Host.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvz {

// One line of a simulated run's transcript: something a person would have seen, or a message
// that went over the virtual ports, stamped with its virtual time.
enum class SimEventKind : uint8_t {
    Box,          // text, icon, buttons, answer
    Status,       // text
    Send,         // bytes: the whole message handed to the output port
    Receive,      // bytes: one returned input buffer
    Bar,          // bar, op, lo, hi, value
    CloseButton,  // enabled
    DeviceChange, // no fields
    End,          // reason
    CloseAttempt, // taken: the person tried to close the window, and it closed
};

enum class BarOp : uint8_t { Range, Step, Pos, Delta };
enum class EndReason : uint8_t { Closed, Idle, Limit };

struct SimEvent {
    uint64_t t = 0;
    SimEventKind kind = SimEventKind::Status;
    std::string text;
    BoxIcon icon = BoxIcon::Exclamation;
    BoxButtons buttons = BoxButtons::Ok;
    // kIdOk or kIdCancel once the box is closed; 0 while open, and for a box still open
    // when the run was stopped.
    int answer = 0;
    std::vector<uint8_t> bytes;
    int bar = 0; // kIdAllBar or kIdDataBar
    BarOp op = BarOp::Pos;
    // The range after the operation; `value` is the operation's own number as the installer
    // gave it (position, step or delta), and for a range change the position it leaves.
    int32_t lo = 0, hi = 0, value = 0;
    bool enabled = false;
    bool taken = false;
    EndReason reason = EndReason::Closed;
};

} // namespace qvz
