#pragma once

#include "midi/MidiServices.h"

#include <array>
#include <cstdint>

namespace qvz::vmidi::test {

// A client's MIDIHDR with 64 bytes of its own, as the driver's tests hand it over.
struct ClientBuffer {
    std::array<char, 64> data{};
    MidiHeader header;
    ClientBuffer() {
        header.lpData = data.data();
        header.dwBufferLength = static_cast<uint32_t>(data.size());
    }
    uintptr_t Ptr() { return reinterpret_cast<uintptr_t>(&header); }
};

} // namespace qvz::vmidi::test
