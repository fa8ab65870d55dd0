#pragma once

#include "midi/MidiServices.h"

#include <string>

namespace qvz {

// What a result of the MIDI calls means, in the words of ports that are not the platform's
// (the virtual ports, no ports at all); the platform's own layer asks the platform instead.
inline std::string MmResultText(MmResult result) {
    switch (result) {
    case kMmNoError:
        return "no error";
    case kMmError:
        return "unspecified error";
    case kMmBadDeviceId:
        return "no device of that number is present";
    case kMmAllocated:
        return "the device is already in use by another program";
    case kMmInvalHandle:
        return "the port is not open";
    case kMmNoDriver:
        return "no driver is installed for the device";
    case kMmNoMem:
        return "out of memory";
    case kMmInvalParam:
        return "a parameter was refused";
    case kMidiErrUnprepared:
        return "the buffer was not prepared";
    case kMidiErrStillPlaying:
        return "buffers are still in use";
    default:
        break;
    }
    return "error " + std::to_string(result);
}

} // namespace qvz
