#pragma once

// What the port model does to a client's headers, and how its log shows a message.

#include "midi/MidiServices.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace qvz {

inline uint32_t Flags(MidiHeader& header) {
    return HeaderFlags(header).load(std::memory_order_acquire);
}

inline void SetFlags(MidiHeader& header, uint32_t set, uint32_t clear) {
    auto flags = HeaderFlags(header);
    flags.store((flags.load() | set) & ~clear, std::memory_order_release);
}

// The port is done with the header: out of the queue, and its bytes published.
inline void MarkDone(MidiHeader& header) {
    SetFlags(header, kMhdrDone, kMhdrInQueue);
}

// A header the client passed: present and as large as the platform's record.
inline bool ValidHeader(const MidiHeader* header, uint32_t size) {
    return header != nullptr && size >= sizeof(MidiHeader);
}

// The length and first bytes of a message, for the event log.
inline std::string Preview(const uint8_t* bytes, size_t length) {
    std::string text = std::to_string(length) + " bytes";
    const size_t shown = std::min<size_t>(length, 12);
    for (size_t i = 0; i < shown; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
        text += hex;
    }
    if (shown < length) {
        text += " ...";
    }
    return text;
}

inline std::string Preview(const std::vector<uint8_t>& bytes) {
    return Preview(bytes.data(), bytes.size());
}

} // namespace qvz
