#pragma once

// What the driver's ports of both directions use on a client's records.

#include "midi/MidiServices.h"
#include "tests/wine/winevmidi/DriverMessages.h"
#include "tests/wine/winevmidi/VirtualPorts.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace qvz::vmidi {

inline uint32_t Flags(MidiHeader* header) {
    return HeaderFlags(*header).load();
}

inline void SetFlags(MidiHeader* header, uint32_t set, uint32_t clear) {
    auto flags = HeaderFlags(*header);
    flags.store((flags.load() | set) & ~clear);
}

// A header the client passed: present and as large as the platform's record.
inline bool ValidHeader(uintptr_t header, uintptr_t size) {
    return header != 0 && size >= sizeof(MidiHeader);
}

// The length and first bytes of a message, for the event log.
inline std::string Preview(const std::vector<uint8_t>& bytes) {
    std::string text = std::to_string(bytes.size()) + " bytes";
    const size_t shown = std::min<size_t>(bytes.size(), 12);
    for (size_t i = 0; i < shown; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
        text += hex;
    }
    if (shown < bytes.size()) {
        text += " ...";
    }
    return text;
}

inline CallbackTarget TargetOf(const OpenDesc& desc, uintptr_t flags) {
    return CallbackTarget{desc.dwCallback, CallbackKindOf(static_cast<uint32_t>(flags)), desc.hMidi,
                          desc.dwInstance};
}

} // namespace qvz::vmidi
