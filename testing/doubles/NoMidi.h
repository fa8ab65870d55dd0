/*
 * Reports zero input and output devices and refuses each attempt to use one with a fixed result.
 * Calls that take a device id fail as a bad id, and calls that take a handle fail as an invalid
 * handle. Only the two error texts are worked out, both by MmResultText. The object keeps no
 * state, so its calls may come in any order.
 */
#pragma once

// MIDI services with no devices at all, for tests and fuzz targets that never open a port.

#include "midi/MidiServices.h"
#include "midi/MmResultText.h"

namespace qvz {

class NoMidi final : public IMidiServices {
public:
    uint32_t InGetNumDevs() override { return 0; }
    MmResult InGetDevCaps(uint32_t, MidiInCaps*) override { return kMmBadDeviceId; }
    // The handle is left unwritten and the callback is dropped, so no input notice comes from
    // here.
    MmResult InOpen(MidiInHandle*, uint32_t, MidiInProc, uintptr_t) override {
        return kMmBadDeviceId;
    }
    MmResult InStart(MidiInHandle) override { return kMmInvalHandle; }
    MmResult InStop(MidiInHandle) override { return kMmInvalHandle; }
    MmResult InReset(MidiInHandle) override { return kMmInvalHandle; }
    MmResult InClose(MidiInHandle) override { return kMmInvalHandle; }
    MmResult InPrepareHeader(MidiInHandle, MidiHeader*, uint32_t) override {
        return kMmInvalHandle;
    }
    MmResult InUnprepareHeader(MidiInHandle, MidiHeader*, uint32_t) override {
        return kMmInvalHandle;
    }
    MmResult InAddBuffer(MidiInHandle, MidiHeader*, uint32_t) override { return kMmInvalHandle; }
    uint32_t OutGetNumDevs() override { return 0; }
    MmResult OutGetDevCaps(uint32_t, MidiOutCaps*) override { return kMmBadDeviceId; }
    MmResult OutOpen(MidiOutHandle*, uint32_t) override { return kMmBadDeviceId; }
    MmResult OutPrepareHeader(MidiOutHandle, MidiHeader*, uint32_t) override {
        return kMmInvalHandle;
    }
    MmResult OutUnprepareHeader(MidiOutHandle, MidiHeader*, uint32_t) override {
        return kMmInvalHandle;
    }
    MmResult OutLongMsg(MidiOutHandle, MidiHeader*, uint32_t) override { return kMmInvalHandle; }
    MmResult OutReset(MidiOutHandle) override { return kMmInvalHandle; }
    MmResult OutClose(MidiOutHandle) override { return kMmInvalHandle; }
    // Time stands still: two readings differ by 0, so a loop that waits on this clock would not
    // end.
    uint32_t TimeGetTime() override { return 0; }
    std::string InErrorText(MmResult result) override { return MmResultText(result); }
    std::string OutErrorText(MmResult result) override { return MmResultText(result); }
};

} // namespace qvz
