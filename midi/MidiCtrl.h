#pragma once

#include "host/Host.h"
#include "midi/MidiIn.h"
#include "midi/MidiOut.h"
#include "midi/MidiServices.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qvz {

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
    int ReadInByte();
    void ClosePorts(uint8_t flags);

private:
    IMidiServices& m_midi;
    IHost& m_host;

    int32_t m_inDeviceId = -1;
    int32_t m_outDeviceId = -1;
    std::unique_ptr<CMidiOut> m_pMidiOut;
    CMidiIn::Ptr m_pMidiIn;
};

} // namespace qvz
