#include "app/InstallerDlg.h"

#include "midi/InstrumentPortNames.h"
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
    if (m_waitKind != WAIT_MODE_ON) {
        return;
    }
    ++m_reconnects;
    m_log.Note("reconnect " + std::to_string(m_reconnects) + " of at most " +
               std::to_string(kMaxReconnects));
    DropPorts(CMidiCtrl::kPortIn | CMidiCtrl::kPortOut);
    m_host.Sleep(1000);
    ReopenPorts(CMidiCtrl::kPortIn | CMidiCtrl::kPortOut);
    if (m_pMidiCtrl) {
        LogPortOpens();
    }
    SendModeOnRequest();
}

} // namespace qvz
