#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qvz {

// Our layer in place of the Windows multimedia MIDI services. Operations, records, message
// numbers and result codes carry the platform's meaning and values; the names are our own so
// that they never meet the platform's macros.

using MmResult = uint32_t;
inline constexpr MmResult kMmNoError = 0;
inline constexpr MmResult kMmError = 1;
inline constexpr MmResult kMmBadDeviceId = 2;
inline constexpr MmResult kMmAllocated = 4;
inline constexpr MmResult kMmInvalHandle = 5;
inline constexpr MmResult kMmNoDriver = 6;
inline constexpr MmResult kMmNoMem = 7;
inline constexpr MmResult kMmInvalParam = 11;
inline constexpr MmResult kMidiErrUnprepared = 64;
inline constexpr MmResult kMidiErrStillPlaying = 65;

// Input callback message numbers.
inline constexpr uint32_t kMimOpen = 0x3C1;
inline constexpr uint32_t kMimClose = 0x3C2;
inline constexpr uint32_t kMimData = 0x3C3;
inline constexpr uint32_t kMimLongData = 0x3C4;
inline constexpr uint32_t kMimError = 0x3C5;
inline constexpr uint32_t kMimLongError = 0x3C6;
inline constexpr uint32_t kMimMoreData = 0x3CC;

// Header flags.
inline constexpr uint32_t kMhdrDone = 0x01;
inline constexpr uint32_t kMhdrPrepared = 0x02;
inline constexpr uint32_t kMhdrInQueue = 0x04;

// Same layout as the platform's MIDIHDR (byte-packed), so the WinMM layer can pass it through.
#pragma pack(push, 1)
struct MidiHeader {
    char* lpData = nullptr;
    uint32_t dwBufferLength = 0;
    uint32_t dwBytesRecorded = 0;
    uintptr_t dwUser = 0;
    uint32_t dwFlags = 0;
    MidiHeader* lpNext = nullptr;
    uintptr_t reserved = 0;
    uint32_t dwOffset = 0;
    uintptr_t dwReserved[8] = {};
};
#pragma pack(pop)

// dwFlags is written by the platform's thread (kMhdrDone) while the program reads it, so it is
// accessed atomically. The field sits at a multiple of 4 and headers are allocated aligned.
inline std::atomic_ref<uint32_t> HeaderFlags(MidiHeader& header) {
    auto* flags = reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(&header) +
                                              offsetof(MidiHeader, dwFlags));
    return std::atomic_ref<uint32_t>(*flags);
}

// The size passed with every header call: the platform's record size (112 bytes on 64-bit
// Windows, 64 on 32-bit), never a fixed 64.
inline constexpr uint32_t kMidiHeaderSize = sizeof(MidiHeader);

inline constexpr size_t kMaxPnameLen = 32; // szPname, zero-terminated, at most 31 characters

struct MidiInCaps {
    char szPname[kMaxPnameLen] = {};
};
struct MidiOutCaps {
    char szPname[kMaxPnameLen] = {};
};

using MidiInHandle = void*;
using MidiOutHandle = void*;

// Called on the driver's thread with (handle, message, instance, param1, param2); for
// kMimLongData and kMimLongError param1 is the returned MidiHeader*.
using MidiInProc = void (*)(MidiInHandle handle, uint32_t message, uintptr_t instance,
                            uintptr_t param1, uintptr_t param2);

class IMidiServices {
public:
    virtual ~IMidiServices() = default;

    virtual uint32_t InGetNumDevs() = 0;
    virtual MmResult InGetDevCaps(uint32_t deviceId, MidiInCaps* caps) = 0;
    // Opens with a callback function and status messages (CALLBACK_FUNCTION | MIDI_IO_STATUS).
    virtual MmResult InOpen(MidiInHandle* handle, uint32_t deviceId, MidiInProc callback,
                            uintptr_t instance) = 0;
    virtual MmResult InStart(MidiInHandle handle) = 0;
    virtual MmResult InStop(MidiInHandle handle) = 0;
    virtual MmResult InReset(MidiInHandle handle) = 0;
    virtual MmResult InClose(MidiInHandle handle) = 0;
    virtual MmResult InPrepareHeader(MidiInHandle handle, MidiHeader* header, uint32_t size) = 0;
    virtual MmResult InUnprepareHeader(MidiInHandle handle, MidiHeader* header, uint32_t size) = 0;
    virtual MmResult InAddBuffer(MidiInHandle handle, MidiHeader* header, uint32_t size) = 0;

    virtual uint32_t OutGetNumDevs() = 0;
    virtual MmResult OutGetDevCaps(uint32_t deviceId, MidiOutCaps* caps) = 0;
    // Opens without a completion callback (CALLBACK_NULL).
    virtual MmResult OutOpen(MidiOutHandle* handle, uint32_t deviceId) = 0;
    virtual MmResult OutPrepareHeader(MidiOutHandle handle, MidiHeader* header, uint32_t size) = 0;
    virtual MmResult OutUnprepareHeader(MidiOutHandle handle, MidiHeader* header,
                                        uint32_t size) = 0;
    // Hands the first dwBufferLength bytes over as one message and returns at once; the
    // platform sets kMhdrDone when it no longer needs the buffer.
    virtual MmResult OutLongMsg(MidiOutHandle handle, MidiHeader* header, uint32_t size) = 0;
    virtual MmResult OutReset(MidiOutHandle handle) = 0;
    virtual MmResult OutClose(MidiOutHandle handle) = 0;

    // Wrapping milliseconds; compare by unsigned difference.
    virtual uint32_t TimeGetTime() = 0;

    // The platform's own text for a result of an input or an output call, as support reads it
    // in the install log (midiInGetErrorText, midiOutGetErrorText).
    virtual std::string InErrorText(MmResult result) = 0;
    virtual std::string OutErrorText(MmResult result) = 0;

    // Whether the input callback may give a buffer back itself (InPrepareHeader, InAddBuffer).
    // WinMM allows a callback only a few calls, so there the input object gives buffers back
    // from a thread of its own.
    virtual bool CallbackMayAddBuffer() const { return false; }
};

} // namespace qvz
