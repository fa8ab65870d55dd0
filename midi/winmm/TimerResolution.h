#pragma once

namespace qvz {

// The system timer at 1 ms while the program runs: Sleep and the waits otherwise run to the next
// tick (15.6 ms), so every 15 ms pause after a reply and every 1 ms poll would take up to a tick
// more.
class CTimerResolution {
public:
    CTimerResolution();
    ~CTimerResolution();
    CTimerResolution(const CTimerResolution&) = delete;
    CTimerResolution& operator=(const CTimerResolution&) = delete;

private:
    const bool m_set;
};

} // namespace qvz
