/*
 * Raises the Windows timer to 1 ms on construction and undoes that on destruction.
 */
#include "midi/winmm/TimerResolution.h"

#include "midi/winmm/WindowsMm.h"

namespace qvz {

namespace {
constexpr UINT kPeriodMs = 1;
}

CTimerResolution::CTimerResolution() : m_set(timeBeginPeriod(kPeriodMs) == TIMERR_NOERROR) {}

CTimerResolution::~CTimerResolution() {
    // Each successful timeBeginPeriod needs one timeEndPeriod with the same value.
    if (m_set) {
        timeEndPeriod(kPeriodMs);
    }
}

} // namespace qvz
