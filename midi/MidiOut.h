#pragma once

#include "host/Host.h"
#include "midi/MidiServices.h"
#include "midi/OpenFailure.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qvz {

// One MIDI output port: every SysEx message is sent from one reused buffer.
class CMidiOut {
public:
    static constexpr uint32_t kOutBufferSize = 4096;
    // Longest wait for the previous message to leave before its buffer is reused. A whole
    // 4096-byte message takes about 1311 ms on a MIDI wire at 31250 baud; USB is far quicker.
    static constexpr uint32_t kSendWaitMs = 1500;
    static constexpr uint32_t kPollMs = 1;

    CMidiOut(IMidiServices& midi, IHost& host);
    virtual ~CMidiOut();

    CMidiOut(const CMidiOut&) = delete;
    CMidiOut& operator=(const CMidiOut&) = delete;

    bool Open(uint32_t deviceIndex);
    // The latched result: 0 when the message was handed to the port. A message longer than
    // kOutBufferSize is refused (kMmInvalParam), as is one that would overwrite a message the
    // port is still sending (kMidiErrStillPlaying); neither is latched.
    MmResult SendLong(const uint8_t* bytes, int length);
    void Close();
    // Why the last Open returned false.
    const OpenFailure& LastOpenFailure() const { return m_openFailure; }

private:
    bool Fail(const char* call, MmResult result); // records why, returns false
    bool WaitUntilSent();
    bool MessageInFlight();

    IMidiServices& m_midi;
    IHost& m_host;

    int32_t m_deviceIndex = 0;
    MidiOutHandle m_handle = nullptr;
    MmResult m_result = kMmNoError;
    std::unique_ptr<MidiHeader> m_header;
    std::unique_ptr<char[]> m_buffer;
    MidiOutCaps m_caps;
    std::string m_portName;
    bool m_sent = false; // a message was handed over and may not have left yet
    OpenFailure m_openFailure;
};

} // namespace qvz
