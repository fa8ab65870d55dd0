#pragma once

#include "midi/MidiServices.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qvz {

// The name in a capabilities record; bounded, since a driver need not terminate it.
inline std::string PortName(const char (&pname)[kMaxPnameLen]) {
    const void* end = std::memchr(pname, '\0', kMaxPnameLen);
    const size_t length =
        end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - pname) : kMaxPnameLen;
    return std::string(pname, length);
}

// A capabilities record's name: at most its 31 characters, zero-terminated and zero-padded.
inline void SetPortName(char (&pname)[kMaxPnameLen], const std::string& name) {
    std::memset(pname, 0, kMaxPnameLen);
    std::memcpy(pname, name.data(), std::min(name.size(), kMaxPnameLen - 1));
}

} // namespace qvz
