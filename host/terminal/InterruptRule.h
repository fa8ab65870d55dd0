#pragma once

#include <chrono>
#include <optional>

namespace qvz {

// What Ctrl-C does to the window. Closing asks the dialog (which refuses while an install
// runs); while the session's end is held, that first press is refused with a notice, and a
// second one within kForceWithin forces the window closed: the way out of last resort.
class InterruptRule {
public:
    using Clock = std::chrono::steady_clock;
    enum class Action {
        Close,  // ask the window to close, as the close box does
        Refuse, // ask too (the window refuses), and say how to force it
        Force,  // end the window without asking
    };
    static constexpr std::chrono::milliseconds kForceWithin{3000};

    Action OnInterrupt(Clock::time_point now, bool held);
    // The hold has ended: an earlier refusal no longer counts.
    void Reset() { m_refusedAt.reset(); }

private:
    std::optional<Clock::time_point> m_refusedAt;
};

} // namespace qvz
