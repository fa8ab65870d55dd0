#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qvz {

// The requests the instrument tells apart, in the order of their names below.
enum class RequestKind : uint8_t {
    Model,
    ModeOn,
    ModeOff,
    BaudUp,
    BaudReset,
    Device,
    Header,
    Packet,
    Write,
    Sum,
    Area,
    Unknown, // a message that is no request
};
inline constexpr size_t kRequestKindCount = 12;

// "model", "mode-on", "mode-off", "baud-up", "baud-reset", "device", "header", "packet",
// "write", "sum", "area", and "unknown".
std::string_view RequestKindName(RequestKind kind);
// The eleven request names only; false for "unknown" and anything else.
bool ParseRequestKind(std::string_view name, RequestKind& kind);

// A request is a whole message, F0 to F7, that passes the frame test and carries one of the
// eleven pairs of command and sub-command bytes.
RequestKind ClassifyRequest(const uint8_t* msg, size_t n);

} // namespace qvz
