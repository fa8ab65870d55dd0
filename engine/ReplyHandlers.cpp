#include "app/InstallerDlg.h"
#include "app/MessageTexts.h"

#include "host/WindowIds.h"
#include "protocol/Replies.h"

namespace qvz {

// The steps every reply handler shares, and the handlers of the replies to the model request
// and to the script's mode, baud-rate and device commands. The transfer's own reply handlers
// are in Transfer.cpp and AreaCheck.cpp.

bool CInstallerDlg::BeginReply(uint8_t kind) {
    const bool awaited = m_waitKind == kind;
    m_log.Reply(m_replyBuffer.get(), m_replyLength, awaited);
    if (!awaited) {
        return false; // late, repeated or unexpected
    }
    StopWait();
    return true;
}

// The window closes after the box, so the instrument goes back to its normal speed first.
void CInstallerDlg::FailReply() {
    ResetBaudIfRaised();
    MessageBox(kMsgError, BoxIcon::Stop);
    StopWait();
    EndRun(RunEnding::FailureStatus);
    PostMain(kMsgClose, 0, 0);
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

void CInstallerDlg::OnModelName() {
    if (!BeginReply(WAIT_MODEL)) {
        return;
    }
    m_log.Note("model " + LogQuoted(m_modelName));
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

} // namespace qvz
