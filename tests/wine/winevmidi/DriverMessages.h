#pragma once

#include "midi/MidiServices.h"

#include <cstdint>

namespace qvz::vmidi {

// Messages and codes of the user-mode MIDI driver interface, as WinMM's documentation gives
// them. Our own names, so that they never meet the platform's macros.

// Driver procedure messages.
inline constexpr uint32_t kDrvLoad = 0x0001;
inline constexpr uint32_t kDrvEnable = 0x0002;
inline constexpr uint32_t kDrvOpen = 0x0003;
inline constexpr uint32_t kDrvClose = 0x0004;
inline constexpr uint32_t kDrvDisable = 0x0005;
inline constexpr uint32_t kDrvFree = 0x0006;
inline constexpr uint32_t kDrvConfigure = 0x0007;
inline constexpr uint32_t kDrvQueryConfigure = 0x0008;
inline constexpr uint32_t kDrvInstall = 0x0009;
inline constexpr uint32_t kDrvRemove = 0x000A;

// Sent to both message entry points when the driver is set up and taken down.
inline constexpr uint32_t kDrvmInit = 0x0064;
inline constexpr uint32_t kDrvmExit = 0x0065;

// modMessage.
inline constexpr uint32_t kModmGetNumDevs = 1;
inline constexpr uint32_t kModmGetDevCaps = 2;
inline constexpr uint32_t kModmOpen = 3;
inline constexpr uint32_t kModmClose = 4;
inline constexpr uint32_t kModmPrepare = 5;
inline constexpr uint32_t kModmUnprepare = 6;
inline constexpr uint32_t kModmData = 7;
inline constexpr uint32_t kModmLongData = 8;
inline constexpr uint32_t kModmReset = 9;

// midMessage.
inline constexpr uint32_t kMidmGetNumDevs = 53;
inline constexpr uint32_t kMidmGetDevCaps = 54;
inline constexpr uint32_t kMidmOpen = 55;
inline constexpr uint32_t kMidmClose = 56;
inline constexpr uint32_t kMidmPrepare = 57;
inline constexpr uint32_t kMidmUnprepare = 58;
inline constexpr uint32_t kMidmAddBuffer = 59;
inline constexpr uint32_t kMidmStart = 60;
inline constexpr uint32_t kMidmStop = 61;
inline constexpr uint32_t kMidmReset = 62;

inline constexpr MmResult kMmNotEnabled = 3;
inline constexpr MmResult kMmNotSupported = 8;

// The low word of the open flags' high word is the callback type DriverCallback expects.
inline constexpr uint32_t CallbackKindOf(uint32_t openFlags) {
    return (openFlags >> 16) & 0xFFFF;
}

// Layout of the open description a driver receives with an open message. Only the first
// three fields are read.
struct OpenDesc {
    uintptr_t hMidi;
    uintptr_t dwCallback;
    uintptr_t dwInstance;
    uintptr_t dnDevNode;
    uint32_t cIds;
    uint32_t rgIdsStreamId;
    uint32_t rgIdsDeviceId;
};

} // namespace qvz::vmidi
