/*
 * Sends each SysEx message through one header and one buffer, set up by Open and reused until
 * Close. SendLong waits for the previous message to leave, copies the new one in and hands it to
 * the port. A port error is latched in m_result, so later sends return it without reaching the
 * port until the next Open replaces it.
 */
#include "midi/MidiOut.h"

#include "midi/KeepAlive.h"
#include "midi/PortName.h"

#include <cstring>
#include <new>

namespace qvz {

CMidiOut::CMidiOut(IMidiServices& midi, IHost& host) : m_midi(midi), m_host(host) {}

CMidiOut::~CMidiOut() {
    Close();
}

bool CMidiOut::Open(uint32_t deviceIndex) {
    // An open that failed part-way may have left its handle, which is closed here first.
    if (m_handle != nullptr || m_header) {
        Close();
    }
    m_openFailure = {};
    MidiOutHandle handle = nullptr;
    m_result = m_midi.OutOpen(&handle, deviceIndex);
    if (m_result != kMmNoError) {
        return Fail("midiOutOpen", m_result);
    }
    m_handle = handle;
    // Recorded with the handle, so that Close checks the device this handle belongs to.
    m_deviceIndex = static_cast<int32_t>(deviceIndex);

    m_header.reset(new (std::nothrow) MidiHeader());
    m_buffer.reset(m_header ? new (std::nothrow) char[kOutBufferSize]() : nullptr);
    if (!m_buffer) {
        return Fail("the output buffer", kMmNoMem);
    }
    m_header->lpData = m_buffer.get();
    m_header->dwBufferLength = kOutBufferSize;

    m_result = m_midi.OutPrepareHeader(m_handle, m_header.get(), kMidiHeaderSize);
    if (m_result != kMmNoError) {
        return Fail("midiOutPrepareHeader", m_result);
    }

    m_midi.OutGetDevCaps(deviceIndex, &m_caps);
    m_portName = PortName(m_caps.szPname);
    return true;
}

bool CMidiOut::Fail(const char* call, MmResult result) {
    m_openFailure = {call, result};
    return false;
}

MmResult CMidiOut::SendLong(const uint8_t* bytes, int length) {
    if (!m_header || !m_buffer) {
        return m_result != kMmNoError ? m_result : kMmInvalHandle;
    }
    // A length of 4096 passes and 4097 does not; 0 passes even with null bytes.
    if (length < 0 || static_cast<uint32_t>(length) > kOutBufferSize ||
        (length > 0 && bytes == nullptr)) {
        return kMmInvalParam;
    }
    // Must come before the copy, as the port may still be reading this same buffer.
    if (!WaitUntilSent()) {
        return kMidiErrStillPlaying;
    }
    if (length > 0) {
        std::memcpy(m_buffer.get(), bytes, static_cast<size_t>(length));
    }
    m_header->dwBufferLength = static_cast<uint32_t>(length);
    if (m_result == kMmNoError) {
        m_result = m_midi.OutLongMsg(m_handle, m_header.get(), kMidiHeaderSize);
        m_sent = m_result == kMmNoError;
    }
    return m_result;
}

void CMidiOut::Close() {
    bool portClosed = false;
    if (m_handle != nullptr) {
        MidiOutCaps caps;
        // A device that no longer answers gets no reset or close, and portClosed stays false.
        if (m_midi.OutGetDevCaps(static_cast<uint32_t>(m_deviceIndex), &caps) == kMmNoError) {
            m_midi.OutReset(m_handle);
            portClosed = m_midi.OutClose(m_handle) == kMmNoError;
        }
        m_handle = nullptr;
    }
    if (m_header) {
        // Asked while m_header is still set; after the move both pointers are null and the resets
        // below do nothing.
        if (!portClosed && MessageInFlight()) {
            // The port was not closed and may still be reading the message: keep its memory.
            struct Memory {
                std::unique_ptr<MidiHeader> header;
                std::unique_ptr<char[]> buffer;
            };
            KeepAlive(std::make_shared<Memory>(Memory{std::move(m_header), std::move(m_buffer)}),
                      &m_midi);
        }
        m_buffer.reset();
        m_header.reset();
        m_sent = false;
    }
    m_portName.clear();
}

bool CMidiOut::MessageInFlight() {
    // m_sent comes first, so a header never handed over counts as free and a null one is not read.
    return m_sent && (HeaderFlags(*m_header).load(std::memory_order_acquire) & kMhdrDone) == 0;
}

bool CMidiOut::WaitUntilSent() {
    if (!MessageInFlight()) {
        return true;
    }
    const uint32_t start = m_midi.TimeGetTime();
    while (MessageInFlight()) {
        // Unsigned subtraction survives the clock's wrap: from 4294967286 to 20 is 30 ms.
        if (m_midi.TimeGetTime() - start > kSendWaitMs) {
            return false;
        }
        m_host.Sleep(kPollMs);
    }
    return true;
}

} // namespace qvz
