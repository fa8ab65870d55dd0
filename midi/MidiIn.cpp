#include "midi/MidiIn.h"

#include "host/WindowIds.h"
#include "midi/KeepAlive.h"
#include "midi/PortName.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace qvz {

namespace {

constexpr uint32_t kStopBit = 1u << 31;
static_assert(CMidiIn::kInBufferCount < 31, "one bit for each header below kStopBit");

const char* const kTextOpen = "Open MIDI In Driver : ";
const char* const kTextClose = "Close MIDI In Driver : ";
const char* const kTextDataError = "MIDI In Data Error !";
const char* const kTextMoreData = "No Keep up with MIDI In Driver !";
const char* const kTextOverRun = "MIDI In Buffer Over Run !";
const char* const kTextAllocated = "already allocated MIDI Port";

} // namespace

CMidiIn::CMidiIn(IMidiServices& midi, IHost& host)
    : m_midi(midi), m_host(host), m_callbackMayAddBuffer(midi.CallbackMayAddBuffer()) {}

CMidiIn::~CMidiIn() {
    StopReturner();
}

CMidiIn::Ptr CMidiIn::Create(IMidiServices& midi, IHost& host) {
    return Ptr(new (std::nothrow) CMidiIn(midi, host));
}

void CMidiIn::Disposer::operator()(CMidiIn* in) const {
    if (in->Close() == 1) {
        delete in;
        return;
    }
    // Nobody receives its notices any more, and the window services may go before the driver
    // calls back.
    in->m_hasIds.store(false);
    KeepAlive(std::shared_ptr<void>(in, [](void* kept) { delete static_cast<CMidiIn*>(kept); }),
              &in->m_midi);
}

int CMidiIn::Open(uint32_t deviceIndex, uintptr_t instance, uint32_t dataId, uint32_t errorId) {
    m_dataId.store(dataId);
    m_errorId.store(errorId);
    m_hasIds.store(true);
    m_openFailure = {};

    if (Close() == 0) {
        return FailOpen("the close of the port before", kMmError);
    }

    m_busy.store(1);
    MidiInHandle handle = nullptr;
    const MmResult opened = m_midi.InOpen(&handle, deviceIndex, &CMidiIn::MidiInCallback, instance);
    if (opened != kMmNoError) {
        if (opened == kMmAllocated) {
            m_host.MessageBox(kTextAllocated, BoxIcon::Exclamation, BoxButtons::Ok);
        }
        return FailOpen("midiInOpen", opened);
    }
    m_handle = handle;

    if (!WaitWhileBusy()) {
        return FailOpen("the open notice", kMmNoError);
    }
    // Buffers go in before the start: newer MIDI stacks drop SysEx that finds none queued.
    if (!PrepareBuffers()) {
        return 0;
    }
    if (const MmResult started = m_midi.InStart(m_handle); started != kMmNoError) {
        return FailOpen("midiInStart", started);
    }

    MidiInCaps caps;
    if (const MmResult queried = m_midi.InGetDevCaps(deviceIndex, &caps); queried != kMmNoError) {
        return FailOpen("midiInGetDevCaps", queried);
    }
    m_portName = PortName(caps.szPname);

    PostError(kTextOpen + m_portName);
    m_state.store(IN_OPEN);
    return 1;
}

int CMidiIn::FailOpen(const char* call, MmResult result) {
    m_openFailure = {call, result};
    return 0;
}

int CMidiIn::Close() {
    if (m_handle != nullptr) {
        // An open that failed part-way has no name yet but may have buffers queued, which
        // only a reset gives back; a driver that is gone says so to the stop.
        bool stopAndReset = m_portName.empty() || DeviceStillPresent();
        if (stopAndReset) {
            if (m_midi.InStop(m_handle) == kMmNoDriver) {
                stopAndReset = false;
            } else {
                m_host.Sleep(kStopPauseMs);
                m_midi.InStop(m_handle);
                m_host.Sleep(kStopPauseMs);
                m_midi.InStop(m_handle);
                m_host.Sleep(kStopPauseMs);
            }
        }
        if (stopAndReset) {
            // Set before the reset, which hands back empty buffers: OnLongData sees this state and
            // does not queue them again.
            m_state.store(IN_STOPPING);
            // Buffers still waiting to be given back stay here; the reset returns the rest.
            StopReturner();
            if (m_midi.InReset(m_handle) == kMmNoError) {
                for (auto& header : m_headers) {
                    if (header) {
                        m_midi.InUnprepareHeader(m_handle, header.get(), kMidiHeaderSize);
                    }
                }
            }
        }
        // Needed for the paths that skipped the reset, and before InClose because the thread uses
        // m_handle. Does nothing when the thread has already ended.
        StopReturner();

        m_busy.store(1);
        if (m_midi.InClose(m_handle) != kMmNoError) {
            return 0;
        }
        if (!WaitWhileBusy()) {
            return 0;
        }
    }

    PostError(kTextClose + m_portName);
    m_handle = nullptr;
    m_portName.clear();
    m_state.store(IN_STOPPING);
    // Only now is the port closed, so only now may the driver's buffers go.
    ReleaseBuffers();
    return 1;
}

bool CMidiIn::GetByte(uint32_t& value) {
    uint8_t byte = 0;
    if (!m_ring.Take(byte)) {
        return false;
    }
    value = byte;
    return true;
}

void CMidiIn::MidiInCallback(MidiInHandle handle, uint32_t message, uintptr_t instance,
                             uintptr_t param1, uintptr_t /*param2*/) {
    if (instance != 0) {
        reinterpret_cast<CMidiIn*>(instance)->OnDriverMessage(handle, message, param1);
    }
}

void CMidiIn::OnDriverMessage(MidiInHandle handle, uint32_t message, uintptr_t param1) {
    switch (message) {
    case kMimOpen:
    case kMimClose:
        m_busy.store(0, std::memory_order_release);
        break;
    case kMimLongData:
        OnLongData(handle, reinterpret_cast<MidiHeader*>(param1));
        break;
    case kMimError:
        PostError(kTextDataError);
        break;
    case kMimLongError:
        // A damaged message still occupies a buffer, which must go back to the queue; the bytes it
        // did record are kept.
        OnLongData(handle, reinterpret_cast<MidiHeader*>(param1));
        PostError(kTextDataError);
        break;
    case kMimMoreData:
        PostError(kTextMoreData);
        break;
    default: // kMimData and anything else: short messages are dropped
        break;
    }
}

void CMidiIn::OnLongData(MidiInHandle handle, MidiHeader* header) {
    // Only our own headers are read, and only our own buffer's bytes, whatever the driver says.
    const int index = HeaderIndex(header);
    if (index < 0) {
        return;
    }
    if ((HeaderFlags(*header).load(std::memory_order_acquire) & kMhdrDone) == 0) {
        return;
    }
    const uint32_t count = std::min(header->dwBytesRecorded, m_bufferSize);
    const unsigned char* data = m_buffers[index].get();
    for (uint32_t i = 0; i < count; ++i) {
        if (!m_ring.Put(static_cast<uint8_t>(data[i]))) {
            PostError(kTextOverRun);
        }
    }
    if (count == 0 && m_state.load() == IN_STOPPING) {
        return;
    }
    if (m_callbackMayAddBuffer) {
        GiveBack(handle, index);
    } else {
        WakeReturner(1u << index);
    }
    if (count > 0) {
        PostData();
    }
}

void CMidiIn::PostData() {
    if (m_hasIds.load()) {
        m_host.PostToMain(kMsgCommand, m_dataId.load(), 0);
    }
}

void CMidiIn::PostError(std::string_view /*text*/) {
    if (m_hasIds.load()) {
        m_host.PostToMain(kMsgCommand, m_errorId.load(), 0);
    }
}

bool CMidiIn::PrepareBuffers() {
    for (int i = 0; i < kInBufferCount; ++i) {
        m_headers[i].reset(new (std::nothrow) MidiHeader());
        // Not zeroed: only what the driver records is read, and pages nobody writes stay out of
        // memory.
        m_buffers[i].reset(m_headers[i] ? new (std::nothrow) unsigned char[m_bufferSize] : nullptr);
        if (!m_buffers[i]) {
            FailOpen("the input buffers", kMmNoMem);
            return false;
        }
    }
    if (!m_callbackMayAddBuffer) {
        StartReturner();
        if (!m_returner.joinable()) {
            FailOpen("the thread that gives buffers back", kMmNoMem);
            return false;
        }
    }
    for (int i = 0; i < kInBufferCount; ++i) {
        MidiHeader& header = *m_headers[i];
        header.lpData = reinterpret_cast<char*>(m_buffers[i].get());
        header.dwBufferLength = m_bufferSize;
        header.dwBytesRecorded = 0;
        header.dwUser = 0;
        header.dwFlags = 0;
        header.dwOffset = 0;
        if (const MmResult r = m_midi.InPrepareHeader(m_handle, &header, kMidiHeaderSize);
            r != kMmNoError) {
            FailOpen("midiInPrepareHeader", r);
            return false;
        }
        if (const MmResult r = m_midi.InAddBuffer(m_handle, &header, kMidiHeaderSize);
            r != kMmNoError) {
            FailOpen("midiInAddBuffer", r);
            return false;
        }
    }
    return true;
}

void CMidiIn::ReleaseBuffers() {
    for (int i = 0; i < kInBufferCount; ++i) {
        m_headers[i].reset();
        m_buffers[i].reset();
    }
}

bool CMidiIn::WaitWhileBusy() {
    const uint32_t start = m_midi.TimeGetTime();
    while (m_busy.load(std::memory_order_acquire) == 1) {
        // Unsigned subtraction survives the clock's wrap: from 0xFFFFFF00 to 0x00000100 gives 512
        // ms.
        if (m_midi.TimeGetTime() - start > kPortWaitMs) {
            return false;
        }
        m_host.Sleep(kPollMs);
    }
    return true;
}

bool CMidiIn::DeviceStillPresent() {
    const uint32_t count = m_midi.InGetNumDevs();
    for (uint32_t device = 0; device < count; ++device) {
        MidiInCaps caps;
        if (m_midi.InGetDevCaps(device, &caps) == kMmNoError &&
            PortName(caps.szPname) == m_portName) {
            return true;
        }
    }
    return false;
}

int CMidiIn::HeaderIndex(const MidiHeader* header) const {
    for (int i = 0; i < kInBufferCount; ++i) {
        // The null test matters: an unfilled slot is null and would match a null header.
        if (header != nullptr && m_headers[i].get() == header) {
            return i;
        }
    }
    return -1;
}

void CMidiIn::GiveBack(MidiInHandle handle, int index) {
    MidiHeader* header = m_headers[index].get();
    m_midi.InPrepareHeader(handle, header, kMidiHeaderSize);
    m_midi.InAddBuffer(handle, header, kMidiHeaderSize);
}

void CMidiIn::StartReturner() {
    StopReturner();
    if (!m_returnWake.Valid()) {
        return; // not joinable: the caller reports the open as failed
    }
    m_returnMask.store(0);
    try {
        m_returner = std::thread([this] { ReturnerLoop(); });
    } catch (const std::system_error&) {
        // Not joinable: the caller reports the open as failed.
    }
}

// Called from the driver's callback: one atomic and, when the mask leaves 0, the event. Bits
// set while the mask is not 0 go with the bits already there, which the thread has yet to take.
void CMidiIn::WakeReturner(uint32_t bits) {
    if (m_returnMask.fetch_or(bits, std::memory_order_acq_rel) == 0) {
        m_returnWake.Set();
    }
}

void CMidiIn::StopReturner() {
    if (!m_returner.joinable()) {
        return;
    }
    WakeReturner(kStopBit);
    m_returner.join();
}

void CMidiIn::ReturnerLoop() {
    for (;;) {
        m_returnWake.Wait();
        // May be 0: an event set for bits an earlier round took.
        const uint32_t mask = m_returnMask.exchange(0, std::memory_order_acq_rel);
        if ((mask & kStopBit) != 0) {
            return;
        }
        for (int i = 0; i < kInBufferCount; ++i) {
            if ((mask & (1u << i)) != 0) {
                GiveBack(m_handle, i);
            }
        }
    }
}

} // namespace qvz
