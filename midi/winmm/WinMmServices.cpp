/*
 * Passes the MIDI services straight to the Windows multimedia calls, casting handles and headers
 * instead of copying them. Input callbacks take a detour: InOpen gives the driver the address of
 * an InTarget record, and InTrampoline finds the client's callback and instance in it. That record
 * must outlive the driver's last call, so InClose moves it from m_targets to m_closing, and it is
 * freed only after the close notice has been seen. Device names are copied out and error texts are
 * converted to UTF-8.
 */
#include "midi/winmm/WinMmServices.h"

#include "midi/winmm/WindowsMm.h"

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>

namespace qvz {

// Our records and numbers are the platform's, so they pass through unchanged.
static_assert(sizeof(MidiHeader) == sizeof(MIDIHDR));
// Each offset is checked because Hdr casts the pointer without copying: a field out of place would
// have the driver read or write the wrong one.
static_assert(offsetof(MidiHeader, lpData) == offsetof(MIDIHDR, lpData));
static_assert(offsetof(MidiHeader, dwBufferLength) == offsetof(MIDIHDR, dwBufferLength));
static_assert(offsetof(MidiHeader, dwBytesRecorded) == offsetof(MIDIHDR, dwBytesRecorded));
static_assert(offsetof(MidiHeader, dwUser) == offsetof(MIDIHDR, dwUser));
static_assert(offsetof(MidiHeader, dwFlags) == offsetof(MIDIHDR, dwFlags));
static_assert(offsetof(MidiHeader, lpNext) == offsetof(MIDIHDR, lpNext));
static_assert(offsetof(MidiHeader, reserved) == offsetof(MIDIHDR, reserved));
static_assert(offsetof(MidiHeader, dwOffset) == offsetof(MIDIHDR, dwOffset));
static_assert(offsetof(MidiHeader, dwReserved) == offsetof(MIDIHDR, dwReserved));
static_assert(sizeof(MidiHeader::dwReserved) == sizeof(MIDIHDR::dwReserved));
// The caps calls copy kMaxPnameLen bytes out of the platform's name array, so the lengths must
// agree.
static_assert(kMaxPnameLen == MAXPNAMELEN);
// The driver sets these bits in the client's own header, where they are read under our names.
static_assert(kMhdrDone == MHDR_DONE && kMhdrPrepared == MHDR_PREPARED &&
              kMhdrInQueue == MHDR_INQUEUE);
// InTrampoline hands the message number on untranslated.
static_assert(kMimOpen == MIM_OPEN && kMimClose == MIM_CLOSE && kMimData == MIM_DATA &&
              kMimLongData == MIM_LONGDATA && kMimError == MIM_ERROR &&
              kMimLongError == MIM_LONGERROR && kMimMoreData == MIM_MOREDATA);
static_assert(kMmNoError == MMSYSERR_NOERROR && kMmError == MMSYSERR_ERROR &&
              kMmBadDeviceId == MMSYSERR_BADDEVICEID && kMmAllocated == MMSYSERR_ALLOCATED &&
              kMmInvalHandle == MMSYSERR_INVALHANDLE && kMmNoDriver == MMSYSERR_NODRIVER &&
              kMmNoMem == MMSYSERR_NOMEM && kMmInvalParam == MMSYSERR_INVALPARAM &&
              kMidiErrUnprepared == MIDIERR_UNPREPARED &&
              kMidiErrStillPlaying == MIDIERR_STILLPLAYING);

namespace {

HMIDIIN In(MidiInHandle handle) {
    return static_cast<HMIDIIN>(handle);
}
HMIDIOUT Out(MidiOutHandle handle) {
    return static_cast<HMIDIOUT>(handle);
}
LPMIDIHDR Hdr(MidiHeader* header) {
    return reinterpret_cast<LPMIDIHDR>(header);
}

// The platform calls this (with its calling convention); it forwards to ours.
void CALLBACK InTrampoline(HMIDIIN handle, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                           DWORD_PTR param2) {
    // `instance` is the record's address given to midiInOpen; the client's own instance value is
    // inside the record.
    auto* target = reinterpret_cast<CWinMmServices::InTarget*>(instance);
    if (target == nullptr) {
        return;
    }
    if (target->callback != nullptr) {
        target->callback(handle, message, target->instance, param1, param2);
    }
    // Set only after the client's callback has returned. Once the flag is up, ForgetNoticed on
    // another thread may free the record, so this store must be the last use of it. Release here
    // pairs with the acquire loads, so the freeing thread sees that use as finished.
    if (message == MIM_CLOSE) {
        target->closeNoticed.store(true, std::memory_order_release);
    }
}

} // namespace

CWinMmServices::~CWinMmServices() {
    // A driver may still call back through these records, and the process is about to end.
    for (auto& [handle, target] : m_targets) {
        // release() gives up ownership without deleting: the records of inputs still open stay
        // allocated, so a late callback does not read freed memory.
        static_cast<void>(target.release());
    }
    for (auto& target : m_closing) {
        // Records whose notice has come are freed with m_closing as usual, since nothing follows
        // the close notice.
        if (!target->closeNoticed.load(std::memory_order_acquire)) {
            static_cast<void>(target.release());
        }
    }
}

void CWinMmServices::ForgetNoticed() {
    // Called from InOpen and InClose, not from the callback, which is still using its record when
    // MIM_CLOSE arrives. A record whose notice comes late waits here until the next open or close.
    std::erase_if(m_closing, [](const std::unique_ptr<InTarget>& target) {
        return target->closeNoticed.load(std::memory_order_acquire);
    });
}

uint32_t CWinMmServices::InGetNumDevs() {
    return midiInGetNumDevs();
}

MmResult CWinMmServices::InGetDevCaps(uint32_t deviceId, MidiInCaps* caps) {
    if (caps == nullptr) {
        return kMmInvalParam;
    }
    MIDIINCAPSA platform{};
    const MMRESULT result = midiInGetDevCapsA(deviceId, &platform, sizeof platform);
    if (result == MMSYSERR_NOERROR) {
        // Reached only on success, so a failed query leaves the caller's record as it was.
        std::memcpy(caps->szPname, platform.szPname, kMaxPnameLen);
    }
    return result;
}

MmResult CWinMmServices::InOpen(MidiInHandle* handle, uint32_t deviceId, MidiInProc callback,
                                uintptr_t instance) {
    if (handle == nullptr) {
        return kMmInvalParam;
    }
    ForgetNoticed();
    // Made before the open: the open notice arrives inside midiInOpen.
    auto target = std::make_unique<InTarget>();
    target->callback = callback;
    target->instance = instance;
    HMIDIIN platform = nullptr;
    // MIDI_IO_STATUS lets the driver send MIM_MOREDATA as well when the client falls behind. If
    // the open fails, the record is freed on return and no handle is stored.
    const MMRESULT result =
        midiInOpen(&platform, deviceId, reinterpret_cast<DWORD_PTR>(&InTrampoline),
                   reinterpret_cast<DWORD_PTR>(target.get()), CALLBACK_FUNCTION | MIDI_IO_STATUS);
    if (result == MMSYSERR_NOERROR) {
        *handle = platform;
        // Only ownership moves; the record keeps its heap address, which the driver holds. The
        // trampoline does not use the map, so notices that came before this line found their
        // record too.
        m_targets[platform] = std::move(target);
    }
    return result;
}

MmResult CWinMmServices::InStart(MidiInHandle handle) {
    return midiInStart(In(handle));
}

MmResult CWinMmServices::InStop(MidiInHandle handle) {
    return midiInStop(In(handle));
}

MmResult CWinMmServices::InReset(MidiInHandle handle) {
    return midiInReset(In(handle));
}

MmResult CWinMmServices::InClose(MidiInHandle handle) {
    // A close can be refused, for instance with MIDIERR_STILLPLAYING while buffers are still
    // queued. The input then stays open and its record stays in m_targets.
    const MMRESULT result = midiInClose(In(handle));
    if (result == MMSYSERR_NOERROR) {
        // The close notice may come inside the call or later; nothing comes after it.
        if (auto it = m_targets.find(handle); it != m_targets.end()) {
            // Kept, not destroyed, as the driver may still need it for the notice. If the notice
            // already came inside midiInClose, ForgetNoticed below frees the record at once.
            m_closing.push_back(std::move(it->second));
            m_targets.erase(it);
        }
        ForgetNoticed();
    }
    return result;
}

MmResult CWinMmServices::InPrepareHeader(MidiInHandle handle, MidiHeader* header, uint32_t size) {
    return midiInPrepareHeader(In(handle), Hdr(header), size);
}

MmResult CWinMmServices::InUnprepareHeader(MidiInHandle handle, MidiHeader* header, uint32_t size) {
    return midiInUnprepareHeader(In(handle), Hdr(header), size);
}

MmResult CWinMmServices::InAddBuffer(MidiInHandle handle, MidiHeader* header, uint32_t size) {
    return midiInAddBuffer(In(handle), Hdr(header), size);
}

uint32_t CWinMmServices::OutGetNumDevs() {
    return midiOutGetNumDevs();
}

MmResult CWinMmServices::OutGetDevCaps(uint32_t deviceId, MidiOutCaps* caps) {
    if (caps == nullptr) {
        return kMmInvalParam;
    }
    MIDIOUTCAPSA platform{};
    const MMRESULT result = midiOutGetDevCapsA(deviceId, &platform, sizeof platform);
    if (result == MMSYSERR_NOERROR) {
        std::memcpy(caps->szPname, platform.szPname, kMaxPnameLen);
    }
    return result;
}

MmResult CWinMmServices::OutOpen(MidiOutHandle* handle, uint32_t deviceId) {
    if (handle == nullptr) {
        return kMmInvalParam;
    }
    HMIDIOUT platform = nullptr;
    // With CALLBACK_NULL no notice tells when a message has left; the client sees it from
    // kMhdrDone in the header.
    const MMRESULT result = midiOutOpen(&platform, deviceId, 0, 0, CALLBACK_NULL);
    if (result == MMSYSERR_NOERROR) {
        *handle = platform;
    }
    return result;
}

MmResult CWinMmServices::OutPrepareHeader(MidiOutHandle handle, MidiHeader* header, uint32_t size) {
    return midiOutPrepareHeader(Out(handle), Hdr(header), size);
}

MmResult CWinMmServices::OutUnprepareHeader(MidiOutHandle handle, MidiHeader* header,
                                            uint32_t size) {
    return midiOutUnprepareHeader(Out(handle), Hdr(header), size);
}

MmResult CWinMmServices::OutLongMsg(MidiOutHandle handle, MidiHeader* header, uint32_t size) {
    // The driver may return before the message is sent, so the header and its data must stay in
    // place until kMhdrDone is set.
    return midiOutLongMsg(Out(handle), Hdr(header), size);
}

MmResult CWinMmServices::OutReset(MidiOutHandle handle) {
    return midiOutReset(Out(handle));
}

MmResult CWinMmServices::OutClose(MidiOutHandle handle) {
    return midiOutClose(Out(handle));
}

uint32_t CWinMmServices::TimeGetTime() {
    // Milliseconds in 32 bits, wrapping to 0 after about 49.7 days. Unsigned differences survive
    // the wrap: 5 minus 0xFFFFFFFB is 10.
    return timeGetTime();
}

namespace {

// The platform's text in UTF-8, as the install log holds every text; the number where the
// platform has no text for it.
std::string ErrorText(MmResult result, MMRESULT(WINAPI* getText)(MMRESULT, LPWSTR, UINT)) {
    wchar_t text[MAXERRORLENGTH] = {};
    if (getText(result, text, MAXERRORLENGTH) != MMSYSERR_NOERROR) {
        return "error " + std::to_string(result);
    }
    // The length leaves out the terminator, so none is counted or written below; std::string keeps
    // its own.
    const int wide = static_cast<int>(wcsnlen(text, MAXERRORLENGTH));
    // The first call only measures: four letters, one of them "é", need 5 bytes. An empty text
    // gives length 0, which the call refuses with 0, so the result is an empty string.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text, wide, out.data(), bytes, nullptr, nullptr);
    }
    return out;
}

} // namespace

std::string CWinMmServices::InErrorText(MmResult result) {
    return ErrorText(result, &midiInGetErrorTextW);
}

std::string CWinMmServices::OutErrorText(MmResult result) {
    return ErrorText(result, &midiOutGetErrorTextW);
}

} // namespace qvz
