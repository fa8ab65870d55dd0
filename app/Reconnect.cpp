/*
 * Closes and reopens the MIDI ports named by flag bits, and repeats the Update mode on request
 * over the fresh connection. Both port steps stop the current wait, so Reconnect must end with
 * SendModeOnRequest, which starts it again.
 */
#include "app/InstallerDlg.h"

#include "midi/MidiCtrl.h"

namespace qvz {

void CInstallerDlg::DropPorts(uint8_t flags) {
    if (m_pMidiCtrl) {
        m_pMidiCtrl->ClosePorts(flags);
    }
    StopWait();
}

void CInstallerDlg::ReopenPorts(uint8_t flags) {
    if (m_pMidiCtrl) {
        if (flags & CMidiCtrl::kPortIn) {
            m_pMidiCtrl->OpenInByName(kInPortName, EV_MIDI_DATA, EV_MIDI_ERROR);
        }
        if (flags & CMidiCtrl::kPortOut) {
            m_pMidiCtrl->OpenOutByName(kOutPortName);
        }
    }
    StopWait();
}

void CInstallerDlg::Reconnect() {
    // The reply may have arrived during the timer's delay; dropping the ports then would break the
    // run.
    if (m_waitKind != WAIT_MODE_ON) {
        return;
    }
    DropPorts(CMidiCtrl::kPortIn | CMidiCtrl::kPortOut);
    m_host.Sleep(1000);
    ReopenPorts(CMidiCtrl::kPortIn | CMidiCtrl::kPortOut);
    if (m_pMidiCtrl) {
        const bool back = m_pMidiCtrl->GetInDeviceId() != -1 && m_pMidiCtrl->GetOutDeviceId() != -1;
        m_log.Note(back ? "reconnect: both ports reopened" : "reconnect: a port did not come back");
    }
    SendModeOnRequest();
}

} // namespace qvz
