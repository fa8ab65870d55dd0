#include "app/InstallerDlg.h"

#include "app/MessageTexts.h"
#include "host/WindowIds.h"
#include "midi/MidiCtrl.h"

#include <new>

namespace qvz {

CInstallerDlg::CInstallerDlg(IHost& host, IMidiServices& midi) : m_host(host), m_midi(midi) {
    m_langId = m_host.SystemLanguageId();
}

CInstallerDlg::~CInstallerDlg() = default;

bool CInstallerDlg::OnInitDialog() {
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

    const MessageTexts& texts = SelectMessageTexts(m_langId);
    m_msgConnect = texts.connect;
    m_msgCloseApps = texts.closeApps;
    m_msgDoNotInterrupt = texts.doNotInterrupt;
    m_msgClickOk = texts.clickOk;
    m_msgDriverFailed = texts.driverFailed;
    m_msgLoadFailed = texts.loadFailed;
    m_msgCompleted = texts.completed;
    m_msgTimeOut = texts.timeOut;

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
        m_host.SetTimer(TIMER_START, kCancelledStartDelayMs);
        return false;
    }

    m_replyBuffer.reset(new (std::nothrow) uint8_t[kReplyBufferSize]());
    m_areaBuffer.reset(new (std::nothrow) uint8_t[kAreaBufferBytes]());
    // Not zero-filled: only the bytes of a built packet are ever sent, and a megabyte of
    // zeros would be resident for nothing.
    m_packetBuffer.reset(new (std::nothrow) uint8_t[kPacketBufferSize]);
    if (!m_replyBuffer || !m_areaBuffer || !m_packetBuffer) {
        // Without its buffers the run cannot start; EV_START then closes the window.
        m_replyBuffer.reset();
        m_areaBuffer.reset();
        m_packetBuffer.reset();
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

    if (m_pMidiCtrl->GetInDeviceId() == -1 || m_pMidiCtrl->GetOutDeviceId() == -1) {
        MessageBox(m_msgDriverFailed);
        m_portsOk = 0;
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
        m_host.KillTimer(TIMER_START);
        break;
    case TIMER_RECONNECT:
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
        m_deviceChangePending = 1;
        SetStatus("Check MIDI Connection.");
        m_host.SetTimer(TIMER_RECONNECT, kReconnectDelayMs);
    }
    return 0;
}

void CInstallerDlg::OnOK() {
    m_statusText = m_host.GetControlText(kIdStatus);
    m_host.EndDialog(kIdOk);
}

void CInstallerDlg::OnCancel() {
    m_host.EndDialog(kIdCancel);
}

void CInstallerDlg::OnDestroy() {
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

void CInstallerDlg::ShowScriptError() {
    MessageBox("Script Error.");
}

int CInstallerDlg::MessageBox(const std::string& text, BoxIcon icon, BoxButtons buttons) {
    return m_host.MessageBox(text, icon, buttons);
}

} // namespace qvz
