#include "app/InstallerDlg.h"

#include "host/WindowIds.h"
#include "midi/MidiCtrl.h"
#include "protocol/Replies.h"
#include "protocol/Requests.h"

namespace qvz {

void CInstallerDlg::SendRequest(const uint8_t* bytes, size_t length) {
    if (m_pMidiCtrl) {
        m_pMidiCtrl->SendSysEx(bytes, static_cast<int>(length));
    }
}

bool CInstallerDlg::BeginReply(uint8_t kind) {
    if (m_waitKind != kind) {
        return false; // late, repeated or unexpected
    }
    StopWait();
    return true;
}

void CInstallerDlg::FailReply() {
    MessageBox(kMsgError, BoxIcon::Stop);
    StopWait();
    PostMain(kMsgClose, 0, 0);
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
    StartWait(WAIT_MODEL, 30);
}

void CInstallerDlg::OnModelName() {
    if (!BeginReply(WAIT_MODEL)) {
        return;
    }
    SetStatus("Receive  Model Name.");
    PostEvent(EV_OPEN_DATA_FILE);
}

void CInstallerDlg::OnAckModeOn() {
    if (!BeginReply(WAIT_MODE_ON)) {
        return;
    }
    SetStatus("Change UpDate Mode. -> OK!");
    PostScriptStep();
}

void CInstallerDlg::OnAckModeOff() {
    if (!BeginReply(WAIT_MODE_OFF)) {
        return;
    }
    PostScriptStep();
}

bool CInstallerDlg::ReplyStatusOk() const {
    return ReplyStatus(m_replyBuffer.get(), m_replyLength) == kStatusOk;
}

void CInstallerDlg::PostOrFail(uint32_t nextEvent) {
    if (ReplyStatusOk()) {
        PostEvent(nextEvent);
    } else {
        FailReply();
    }
}

void CInstallerDlg::OnAckDevice() {
    if (BeginReply(WAIT_DEVICE)) {
        PostOrFail(EV_SCRIPT_STEP);
    }
}

// A failed baud-rate change takes the same error path as every other failure status, rather
// than leaving the run standing with the Close button disabled.
void CInstallerDlg::OnAckBaudUp() {
    if (BeginReply(WAIT_BAUD_UP)) {
        PostOrFail(EV_SCRIPT_STEP);
    }
}

void CInstallerDlg::OnAckBaudReset() {
    if (BeginReply(WAIT_BAUD_RESET)) {
        PostOrFail(EV_SCRIPT_STEP);
    }
}

void CInstallerDlg::SendModeOnRequest() {
    SetStatus("Change UpDate Mode.");
    m_host.Sleep(500);
    uint8_t request[kMaxModeOnBytes];
    SendRequest(request, BuildModeOnRequest(m_keyword, request));
    StartWait(WAIT_MODE_ON, 30);
}

void CInstallerDlg::ResetRun() {
    m_waitKind = WAIT_NONE;
    m_waitTicks = 0;
    m_keyword.clear();
    StopWait();
    uint8_t request[8];
    SendRequest(request, BuildBaudResetRequest(request));
    StartWait(WAIT_FINAL, 10);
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
