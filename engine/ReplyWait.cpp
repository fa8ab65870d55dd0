#include "app/InstallerDlg.h"

#include "engine/WaitBudgets.h"
#include "host/WindowIds.h"
#include "protocol/Requests.h"

namespace qvz {

static_assert(TIMER_WAIT == kReplyWaitTimer, "hosts show a wait by this timer");

void CInstallerDlg::StartWait(uint8_t kind, int ticks) {
    // Must come first, since it sets m_waitKind to WAIT_NONE and would erase the new kind.
    StopWait();
    m_waitTicks = ticks;
    m_waitKind = kind;
    StartWaitTimer();
}

void CInstallerDlg::StopWait() {
    StopWaitTimer();
    m_waitKind = WAIT_NONE;
}

void CInstallerDlg::StartWaitTimer() {
    m_host.SetTimer(TIMER_WAIT, kWaitTickMs);
    ++m_waitTimerCount;
}

void CInstallerDlg::StopWaitTimer() {
    if (m_waitTimerCount != 0) {
        m_host.KillTimer(TIMER_WAIT);
        m_waitTimerCount = 0;
    }
}

void CInstallerDlg::OnWaitTick() {
    if (m_waitKind < WAIT_MODEL || m_waitKind > WAIT_AREA_READ) {
        return;
    }
    if (m_waitKind == WAIT_FINAL) {
        return;
    }
    // The model request is repeated on every tick until its reply arrives.
    if (m_waitKind == WAIT_MODEL) {
        uint8_t request[8];
        SendRequest(request, BuildModelRequest(request));
    }
    if (--m_waitTicks != 0) {
        return;
    }
    // Logged before StopWait, which clears the kind that the budget is looked up by.
    m_log.TimeOut(static_cast<uint32_t>(WaitBudgetTicks(m_waitKind)) * kWaitTickMs);
    StopWait();
    MessageBox(m_msgTimeOut);
    PostEvent(EV_TIMED_OUT);
    m_waitKind = WAIT_NONE;
}

} // namespace qvz
