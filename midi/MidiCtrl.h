#pragma once

#include "host/Host.h"
#include "midi/MidiIn.h"
#include "midi/MidiOut.h"
#include "midi/MidiServices.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvz {

// What the last open by name of one direction found, for the install log: the names of that
// direction's devices in device order, whether one had the name, and, when its open failed,
// the call that failed with the platform's text for its result.
struct PortOpenReport {
    std::vector<std::string> present;
    bool named = false;
    OpenFailure failure;
    std::string errorText;
    bool Opened() const { return named && failure.call == nullptr; }
};

// The one object through which the system uses MIDI: finds the two ports by exact name, opens
// and closes them, sends whole SysEx messages and hands received bytes out one at a time.
class CMidiCtrl {
public:
    static constexpr uint8_t kPortIn = 1;
    static constexpr uint8_t kPortOut = 2;
    static constexpr uint32_t kClosePauseMs = 100;

    CMidiCtrl(IMidiServices& midi, IHost& host);
    virtual ~CMidiCtrl();

    CMidiCtrl(const CMidiCtrl&) = delete;
    CMidiCtrl& operator=(const CMidiCtrl&) = delete;

    bool OpenInByName(const std::string& name, uint32_t dataId, uint32_t errorId);
    bool OpenOutByName(const std::string& name);
    int GetInDeviceId() const { return m_inDeviceId; }
    int GetOutDeviceId() const { return m_outDeviceId; }
    int SendSysEx(const uint8_t* bytes, int length);
    // What the last SendSysEx met: kMmNoError when the port took the message; kMmInvalHandle
    // when no output port is open.
    MmResult LastSendResult() const { return m_lastSendResult; }
    const PortOpenReport& InOpenReport() const { return m_inReport; }
    const PortOpenReport& OutOpenReport() const { return m_outReport; }
    int ReadInByte();
    void ClosePorts(uint8_t flags);

private:
    IMidiServices& m_midi;
    IHost& m_host;

    int32_t m_inDeviceId = -1;
    int32_t m_outDeviceId = -1;
    std::unique_ptr<CMidiOut> m_pMidiOut;
    CMidiIn::Ptr m_pMidiIn;
    MmResult m_lastSendResult = kMmNoError;
    PortOpenReport m_inReport;
    PortOpenReport m_outReport;
};

} // namespace qvz
