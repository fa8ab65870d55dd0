/*
 * Opens the two ports by name and passes messages out and received bytes in through one object per
 * direction. Each open by name replaces that direction's object, walks its devices, records their
 * names in the report and tries the first exact match. Later sends and reads check for null,
 * because creating an object can run out of memory.
 */
#include "midi/MidiCtrl.h"

#include "midi/PortName.h"

#include <new>

namespace qvz {

CMidiCtrl::CMidiCtrl(IMidiServices& midi, IHost& host)
    : m_midi(midi), m_host(host), m_pMidiOut(new (std::nothrow) CMidiOut(midi, host)),
      m_pMidiIn(CMidiIn::Create(midi, host)) {}

CMidiCtrl::~CMidiCtrl() {
    // Explicit resets close the output before the input; the members' own reverse order would
    // close the input first.
    m_pMidiOut.reset();
    m_pMidiIn.reset();
}

bool CMidiCtrl::OpenInByName(const std::string& name, uint32_t dataId, uint32_t errorId) {
    m_pMidiIn.reset(); // closes the old port before the new object exists
    m_pMidiIn = CMidiIn::Create(m_midi, m_host);
    m_inDeviceId = -1;
    m_inReport = {};
    if (!m_pMidiIn) {
        m_inReport.failure = {"the input object", kMmNoMem};
        return false;
    }
    const uint32_t count = m_midi.InGetNumDevs();
    for (uint32_t device = 0; device < count; ++device) {
        MidiInCaps caps;
        // A device that cannot be described is left out, so places in the list can differ from
        // device numbers: if device 0 fails, device 1's name comes first.
        if (m_midi.InGetDevCaps(device, &caps) != kMmNoError) {
            continue;
        }
        m_inReport.present.push_back(PortName(caps.szPname));
        if (m_inReport.named || m_inReport.present.back() != name) {
            continue; // only the first device of that name is tried; the rest are listed
        }
        m_inReport.named = true;
        const auto instance = reinterpret_cast<uintptr_t>(m_pMidiIn.get());
        if (m_pMidiIn->Open(device, instance, dataId, errorId) == 1) {
            m_inDeviceId = static_cast<int32_t>(device);
        } else {
            // The call's name marks the failure, since the result can be kMmNoError, as when the
            // open notice does not arrive in time.
            m_inReport.failure = m_pMidiIn->LastOpenFailure();
            m_inReport.errorText = m_midi.InErrorText(m_inReport.failure.result);
        }
    }
    return m_inDeviceId != -1;
}

bool CMidiCtrl::OpenOutByName(const std::string& name) {
    m_pMidiOut.reset(); // closes the old port before the new object exists
    m_pMidiOut.reset(new (std::nothrow) CMidiOut(m_midi, m_host));
    m_outDeviceId = -1;
    m_outReport = {};
    if (!m_pMidiOut) {
        m_outReport.failure = {"the output object", kMmNoMem};
        return false;
    }
    const uint32_t count = m_midi.OutGetNumDevs();
    for (uint32_t device = 0; device < count; ++device) {
        MidiOutCaps caps;
        if (m_midi.OutGetDevCaps(device, &caps) != kMmNoError) {
            continue;
        }
        m_outReport.present.push_back(PortName(caps.szPname));
        if (m_outReport.named || m_outReport.present.back() != name) {
            continue;
        }
        m_outReport.named = true;
        if (m_pMidiOut->Open(device)) {
            m_outDeviceId = static_cast<int32_t>(device);
        } else {
            m_outReport.failure = m_pMidiOut->LastOpenFailure();
            m_outReport.errorText = m_midi.OutErrorText(m_outReport.failure.result);
        }
    }
    return m_outDeviceId != -1;
}

int CMidiCtrl::SendSysEx(const uint8_t* bytes, int length) {
    // The return value is 0 in every case; LastSendResult tells whether the port took the message.
    m_lastSendResult = m_pMidiOut ? m_pMidiOut->SendLong(bytes, length) : kMmInvalHandle;
    return 0;
}

int CMidiCtrl::ReadInByte() {
    uint32_t value = 0;
    if (m_pMidiIn && m_pMidiIn->GetByte(value)) {
        return static_cast<int>(value);
    }
    // Received bytes come back as 0 to 255, so -1 can only mean that there is none to read.
    return -1;
}

// Flags of 3 close both ports, input first, with a pause after each.
void CMidiCtrl::ClosePorts(uint8_t flags) {
    if ((flags & kPortIn) != 0 && m_pMidiIn) {
        m_pMidiIn->Close();
        m_host.Sleep(kClosePauseMs);
    }
    if ((flags & kPortOut) != 0 && m_pMidiOut) {
        m_pMidiOut->Close();
        m_host.Sleep(kClosePauseMs);
    }
}

} // namespace qvz
