#include "app/InstallerDlg.h"

#include "app/MessageTexts.h"
#include "engine/WaitBudgets.h"
#include "host/WindowIds.h"
#include "midi/MidiCtrl.h"
#include "protocol/Requests.h"

namespace qvz {

// A run from its start to the model request, the Update mode on request that the script and a
// reconnect both send, and the endings: completion, time-out, and the stop with the window open.

bool CInstallerDlg::SendRequest(const uint8_t* bytes, size_t length) {
    if (!m_pMidiCtrl) {
        m_log.RequestNotSent(bytes, length, "no MIDI controller");
        return false;
    }
    m_pMidiCtrl->SendSysEx(bytes, static_cast<int>(length));
    const MmResult result = m_pMidiCtrl->LastSendResult();
    if (result == kMmNoError) {
        m_log.Request(bytes, length);
        return true;
    }
    m_log.RequestNotSent(bytes, length,
                         result == kMmInvalHandle
                             ? std::string("the output port is not open")
                             : "midiOutLongMsg: " + m_midi.OutErrorText(result) + " (error " +
                                   std::to_string(result) + ")");
    return false;
}

void CInstallerDlg::ResetBaudIfRaised() {
    if (m_baudRaised == 0) {
        return;
    }
    m_baudRaised = 0; // once, whether or not the port takes it
    uint8_t request[8];
    SendRequest(request, BuildBaudResetRequest(request));
}

void CInstallerDlg::BeginRun() {
    m_runInProgress = 1;
    m_host.HoldSessionEnd(SessionEndReason(m_langId));
    m_log.Note("install started");
}

void CInstallerDlg::EndRun(RunEnding ending) {
    if (m_runInProgress != 0) {
        m_runInProgress = 0;
        m_host.ReleaseSessionEnd();
    }
    m_ending = ending;
    m_log.Note("ending: " + std::string(RunEndingName(ending)) + " (exit status " +
                   std::to_string(ExitStatusOf(ending)) + ")",
               LogWeight::Ending);
}

int CInstallerDlg::ExitStatus() const {
    return ExitStatusOf(m_ending.value_or(RunEnding::ClosedBeforeStart));
}

// Every ending that leaves the window open: the instrument back at its normal speed where the
// run had raised it, the bars at 0, and Close for the way out.
void CInstallerDlg::StopRun(RunEnding ending) {
    StopWait();
    ResetBaudIfRaised();
    EndRun(ending);
    PostEvent(EV_BARS_RESET);
    EnableClose();
}

void CInstallerDlg::OnStart() {
    if (!m_replyBuffer) {
        PostMain(kMsgClose, 0, 0);
        return;
    }
    DisableClose();
    BeginRun();
    PostEvent(EV_BEGIN);
    SetStatus("Start QVZ Install.");
}

void CInstallerDlg::OnBegin() {
    if (!m_pMidiCtrl) {
        StopWithBox(m_msgDriverFailed, RunEnding::DriverFailed);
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
    if (SendRequest(request, BuildBaudResetRequest(request))) {
        m_baudRaised = 0;
    }
    StartWait(WAIT_FINAL, WaitBudgetTicks(WAIT_FINAL));
}

void CInstallerDlg::OnScriptEnd() {
    ResetRun();
    EndRun(RunEnding::Completed);
    PostEvent(EV_BARS_RESET);
    MessageBox(m_msgCompleted, BoxIcon::Information);
    PostMain(kMsgClose, 0, 0);
}

void CInstallerDlg::OnTimedOut() {
    ResetRun();
    EndRun(RunEnding::TimedOut);
    PostEvent(EV_BARS_RESET);
    EnableClose();
}

} // namespace qvz
