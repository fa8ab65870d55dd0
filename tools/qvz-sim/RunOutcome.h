#pragma once

#include "host/sim/SimEvent.h"

#include <cstdint>
#include <string>

namespace qvz {

// What a run came to, gathered from its transcript as the events go by, for the one line
// qvz-sim ends with: whether the completion message was shown, the last message box and
// when, how many messages went to the instrument, and how the window went away.
class RunOutcome {
public:
    void See(const SimEvent& event);
    // "completed: "Installation is completed. ..." at 7.672 s; 41 messages sent; the window
    // closed at 8.972 s", or "did not complete: ..."; all times virtual.
    std::string Line(bool completed) const;

private:
    std::string m_lastBox;
    uint64_t m_lastBoxMs = 0;
    bool m_anyBox = false;
    uint64_t m_sent = 0;
    bool m_ended = false;
    EndReason m_reason = EndReason::Closed;
    uint64_t m_endMs = 0;
};

} // namespace qvz
