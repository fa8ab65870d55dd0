#include "app/InstallerDlg.h"

#include "app/MessageTexts.h"
#include "app/PortReport.h"
#include "engine/ScriptText.h"
#include "host/WindowIds.h"
#include "midi/InstrumentPortNames.h"
#include "midi/MidiCtrl.h"
#include "midi/MidiServices.h"

#include <algorithm>
#include <new>

namespace qvz {

CInstallerDlg::CInstallerDlg(IHost& host, IMidiServices& midi) : m_host(host), m_midi(midi) {
    m_langId = m_host.SystemLanguageId();
}

// Defined here because the header only forward-declares CMidiCtrl, and the unique_ptr member needs
// the complete type to delete it.
CInstallerDlg::~CInstallerDlg() = default;

namespace {
const char* IconName(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::Information:
        return "information";
    case BoxIcon::Stop:
        return "stop";
    case BoxIcon::Exclamation:
        break;
    }
    // The Exclamation case breaks to this line, so a value outside the enumeration gets a name
    // too.
    return "exclamation";
}

} // namespace

void CInstallerDlg::LoadMessageTexts() {
    const MessageTexts& texts = SelectMessageTexts(m_langId);
    m_msgConnect = texts.connect;
    m_msgCloseApps = texts.closeApps;
    m_msgDoNotInterrupt = texts.doNotInterrupt;
    m_msgClickOk = texts.clickOk;
    m_msgDriverFailed = texts.driverFailed;
    m_msgLoadFailed = texts.loadFailed;
    m_msgCompleted = texts.completed;
    m_msgTimeOut = texts.timeOut;
}

bool CInstallerDlg::OnInitDialog() {
    m_log.Start(m_host.OpenInstallLog(), kProgramTitle, m_host.LocalTimeText(),
                [this] { return m_midi.TimeGetTime(); });
    m_log.Note("window opened, language " + std::to_string(m_langId));
    m_replyBuffer.reset();
    m_areaBuffer.reset();
    m_packetBuffer.reset();
    m_pMidiCtrl.reset();
    m_pDataFile.reset();
    for (DataSlot& slot : m_slots) {
        slot.data.reset();
    }
    m_receiveEnabled = 0;
    m_waitKind = WAIT_NONE;
    m_waitTicks = 0;
    m_waitTimerCount = 0;
    m_deviceChangePending = 0;

    LoadMessageTexts();

    bool cancelled = false;
    for (const std::string* notice :
         {&m_msgConnect, &m_msgCloseApps, &m_msgDoNotInterrupt, &m_msgClickOk}) {
        if (MessageBox(*notice, BoxIcon::Information, BoxButtons::OkCancel) != kIdOk) {
            cancelled = true;
            break;
        }
    }

    m_host.SetControlText(kIdStatus, m_statusText);

    if (cancelled) {
        EndRun(RunEnding::NoticeCancelled);
        m_host.SetTimer(TIMER_START, kCancelledStartDelayMs);
        return false;
    }

    m_replyBuffer.reset(new (std::nothrow) uint8_t[kMaxReplyBytes]());
    m_areaBuffer.reset(new (std::nothrow) uint8_t[kAreaBufferSize]());
    // Not zero-filled: only the bytes of a built packet are ever sent, and a megabyte of
    // zeros would be resident for nothing.
    m_packetBuffer.reset(new (std::nothrow) uint8_t[kPacketBufferSize]);
    if (!m_replyBuffer || !m_areaBuffer || !m_packetBuffer) {
        // Without its buffers the run cannot start; EV_START then closes the window.
        m_replyBuffer.reset();
        m_areaBuffer.reset();
        m_packetBuffer.reset();
        m_log.Note("no memory for the work buffers");
        m_ending = RunEnding::NoMemory;
    }

    m_resendBudget = 0;
    m_areaReadActive = 0;
    m_ifState = IF_NONE;
    m_keyword.clear();
    m_portsOk = 1;
    for (DataSlot& slot : m_slots) {
        slot.size = 0;
        slot.data.reset();
    }

    m_pMidiCtrl = std::make_unique<CMidiCtrl>(m_midi, m_host);
    m_pMidiCtrl->OpenInByName(kInPortName, EV_MIDI_DATA, EV_MIDI_ERROR);
    m_pMidiCtrl->OpenOutByName(kOutPortName);

    m_host.Sleep(1000);
    LogPortOpens();

    if (m_pMidiCtrl->GetInDeviceId() == -1 || m_pMidiCtrl->GetOutDeviceId() == -1) {
        MessageBox(m_msgDriverFailed);
        m_portsOk = 0;
        EndRun(RunEnding::DriverFailed);
    }

    if (m_portsOk == 1) {
        m_host.SetTimer(TIMER_START, kStartDelayMs);
    } else {
        EnableClose();
        PostMain(kMsgClose, 0, 0);
    }
    return false;
}

void CInstallerDlg::OnTimer(uint32_t id) {
    switch (id) {
    case TIMER_WAIT:
        PostEvent(EV_WAIT_TICK);
        break;
    case TIMER_START:
        PostEvent(EV_START);
        // Killed at its first tick, so that one arming posts one EV_START; TIMER_RECONNECT is
        // treated alike.
        m_host.KillTimer(TIMER_START);
        break;
    case TIMER_RECONNECT:
        // Cleared so that a later device change can arm the timer again.
        m_deviceChangePending = 0;
        PostEvent(EV_RECONNECT);
        m_host.KillTimer(TIMER_RECONNECT);
        break;
    default:
        break;
    }
}

int CInstallerDlg::OnDeviceChange(uint32_t eventType, uintptr_t data) {
    if (m_waitKind == WAIT_MODE_ON && eventType == kDbtDevNodesChanged && data == 0 &&
        m_deviceChangePending == 0) {
        if (m_reconnects >= kMaxReconnects) {
            // The wait it would restart runs out as usual: "Time Out." and the way out.
            m_log.Note("device change: no reconnect, this run has made " +
                       std::to_string(m_reconnects) + " already");
            return 0;
        }
        m_deviceChangePending = 1;
        m_log.Note("device change while the Update mode on request waits: reconnect in 10 s");
        SetStatus("Check MIDI Connection.");
        m_host.SetTimer(TIMER_RECONNECT, kReconnectDelayMs);
    }
    return 0;
}

void CInstallerDlg::OnOK() {
    m_statusText = m_host.GetControlText(kIdStatus);
    CloseBeforeStart();
    m_host.EndDialog(kIdOk);
}

// The window closed by the person before the install started: nothing else said how it ended.
void CInstallerDlg::CloseBeforeStart() {
    if (!m_ending) {
        EndRun(RunEnding::ClosedBeforeStart);
    }
}

// Esc, the close box, Alt+F4 and a posted WM_CLOSE all arrive here. While a run is in
// progress closing is refused, as Enter is: cutting an install short leaves the instrument
// unable to start. Every ending of a run enables Close or closes the window itself.
void CInstallerDlg::OnCancel() {
    if (m_runInProgress != 0) {
        m_log.Note("closing refused: the install is running");
        m_host.CloseRefused();
        return;
    }
    CloseBeforeStart();
    m_host.EndDialog(kIdCancel);
}

void CInstallerDlg::OnDestroy() {
    if (m_runInProgress != 0) {
        // Only a forced close gets here (the terminal's second Ctrl-C, the session ending).
        EndRun(RunEnding::ClosedDuringRun);
    }
    m_log.Note("window closed", LogWeight::Ending);
    m_log.Stop();
    m_host.KillTimer(TIMER_WAIT);
    m_host.KillTimer(TIMER_START);
    m_host.KillTimer(TIMER_RECONNECT);
    m_replyBuffer.reset();
    m_packetBuffer.reset();
    m_areaBuffer.reset();
    m_pMidiCtrl.reset(); // closes the ports
    for (DataSlot& slot : m_slots) {
        slot.data.reset();
    }
    m_pDataFile.reset();
}

void CInstallerDlg::SetStatus(const char* text) {
    m_host.SetControlText(kIdStatus, text);
}

void CInstallerDlg::EnableClose() {
    m_host.EnableControl(kIdOk, true);
}

void CInstallerDlg::DisableClose() {
    m_host.EnableControl(kIdOk, false);
}

uint32_t CInstallerDlg::CurrentLineNumber() const {
    const std::string_view script(m_scriptText.data(),
                                  std::min<size_t>(m_scriptLength, m_scriptText.size()));
    return m_lineCounter.LineAt(script, m_lineStart);
}

void CInstallerDlg::ShowScriptError() {
    m_log.Note("script error in line " + std::to_string(CurrentLineNumber()));
    StopWithBox("Script Error.", RunEnding::ScriptError);
}

void CInstallerDlg::NoteEmptySlot(const char* command, uint32_t slot) {
    m_log.Note("line " + std::to_string(CurrentLineNumber()) + ": " + command + " on slot " +
               std::to_string(slot) + ", which holds nothing: skipped");
}

void CInstallerDlg::LogPortOpens() {
    m_log.Note(DescribePortOpen("input", kInPortName, m_pMidiCtrl->InOpenReport(),
                                m_pMidiCtrl->GetInDeviceId()));
    m_log.Note(DescribePortOpen("output", kOutPortName, m_pMidiCtrl->OutOpenReport(),
                                m_pMidiCtrl->GetOutDeviceId()));
}

// The box, then the run stops where it stands with the window open.
void CInstallerDlg::StopWithBox(const std::string& text, RunEnding ending) {
    MessageBox(text);
    StopRun(ending);
}

int CInstallerDlg::MessageBox(const std::string& text, BoxIcon icon, BoxButtons buttons) {
    // Logged before the box opens, so a box left unanswered still shows in the log. The answer is
    // logged as "ok" for every result but kIdCancel.
    m_log.Box(IconName(icon), text);
    const int answer = m_host.MessageBox(text, icon, buttons);
    m_log.BoxAnswer(answer == kIdCancel ? "cancel" : "ok");
    return answer;
}

} // namespace qvz
