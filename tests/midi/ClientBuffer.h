#pragma once

#include "midi/MidiServices.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qvz::test {

// A client's MIDIHDR with 64 bytes of its own, as the port tests hand it over.
struct ClientBuffer {
    std::array<char, 64> data{};
    MidiHeader header;
    ClientBuffer() {
        header.lpData = data.data();
        header.dwBufferLength = static_cast<uint32_t>(data.size());
    }
    MidiHeader* Ptr() { return &header; }
    uintptr_t Param() { return reinterpret_cast<uintptr_t>(&header); }
    std::vector<uint8_t> Recorded() const {
        return {data.begin(), data.begin() + header.dwBytesRecorded};
    }
};

inline constexpr uint32_t kHeaderSize = sizeof(MidiHeader);

} // namespace qvz::test
