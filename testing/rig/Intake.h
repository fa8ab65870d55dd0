#pragma once

#include "host/sim/SimEvent.h"
#include "instrument/RequestKind.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvz {

// The moment the simulated window turned to one command: before the transcript event at
// `index`, at virtual time `t`. The rig records those that say when the installer read its
// input (EV_MIDI_DATA), handled a reply (the reply events) or reopened its ports.
struct LoopMark {
    size_t index = 0;
    uint64_t t = 0;
    uint32_t command = 0;
};

// Whether the rig records a mark for this command.
bool IsIntakeCommand(uint32_t command);

// A reply that the installer took as the answer to one of its requests.
struct TakenReply {
    size_t send = 0; // the request: its place among the run's sends, from 0
    RequestKind kind = RequestKind::Unknown;
    uint32_t number = 0; // the n-th request of its kind, from 1
    uint64_t t = 0;      // when its handler ran
    size_t at = 0;       // before which transcript event its handler ran
    size_t receive = 0;  // the transcript index of the input buffer that completed it
    std::vector<uint8_t> bytes;
    bool failure = false; // its status stops the run (in a reply whose status is tested)
};

struct Intake {
    std::vector<TakenReply> taken;
    // Requests that followed a reply read in sooner than the 15 ms pause per reply allows.
    std::vector<std::string> problems;
};

// The run's input as the installer reads it, from the transcript and the rig's marks: at each
// EV_MIDI_DATA the bytes of the returned buffers, at most 4096, assembled into replies; each
// reply that passes the header test, once the first request has gone, brings a 15 ms pause and
// the event of its kind; at that event's mark the reply is taken when its kind answers the
// request in flight, no reply was taken for that request yet, and no message box has ended the
// run. A reconnect while the Update mode on reply is awaited drops what was not yet read.
Intake ReadIntake(const std::vector<SimEvent>& events, const std::vector<LoopMark>& marks);

} // namespace qvz
