#include "app/InstallerDlg.h"

#include "engine/WaitBudgets.h"
#include "host/WindowIds.h"
#include "midi/MidiCtrl.h"
#include "protocol/Requests.h"

namespace qvz {

// A run from its start to the model request, the Update mode on request that the script and a
// reconnect both send, and the two endings: completion and time-out.

void CInstallerDlg::SendRequest(const uint8_t* bytes, size_t length) {
    if (m_pMidiCtrl) {
        m_pMidiCtrl->SendSysEx(bytes, static_cast<int>(length));
    }
}

void CInstallerDlg::OnStart() {
    if (!m_replyBuffer) {
        PostMain(kMsgClose, 0, 0);
        return;
    }
    DisableClose();
    PostEvent(EV_BEGIN);
    SetStatus("Start QVZ Install.");
}

void CInstallerDlg::OnBegin() {
    if (!m_pMidiCtrl) {
        MessageBox(m_msgDriverFailed);
        return;
    }
    PostEvent(EV_REQUEST_MODEL);
    m_receiveEnabled = 1;
}

void CInstallerDlg::OnRequestModel() {
    uint8_t request[8];
    SendRequest(request, BuildModelRequest(request));
    SetStatus("Request Model Name.");
    StartWait(WAIT_MODEL, WaitBudgetTicks(WAIT_MODEL));
}

void CInstallerDlg::SendModeOnRequest() {
    SetStatus("Change UpDate Mode.");
    m_host.Sleep(500);
    uint8_t request[kMaxModeOnBytes];
    SendRequest(request, BuildModeOnRequest(m_keyword, request));
    StartWait(WAIT_MODE_ON, WaitBudgetTicks(WAIT_MODE_ON));
}

void CInstallerDlg::ResetRun() {
    m_waitKind = WAIT_NONE;
    m_waitTicks = 0;
    m_keyword.clear();
    StopWait();
    uint8_t request[8];
    SendRequest(request, BuildBaudResetRequest(request));
    StartWait(WAIT_FINAL, WaitBudgetTicks(WAIT_FINAL));
}

void CInstallerDlg::OnScriptEnd() {
    ResetRun();
    PostEvent(EV_BARS_RESET);
    MessageBox(m_msgCompleted, BoxIcon::Information);
    PostMain(kMsgClose, 0, 0);
}

void CInstallerDlg::OnTimedOut() {
    ResetRun();
    PostEvent(EV_BARS_RESET);
    EnableClose();
}

} // namespace qvz
