/*
 * Maps requests between their kind, their name and their command bytes through one table, which
 * the lookups scan from the top until a row matches. ClassifyRequest tests the frame before it
 * looks up the two command bytes.
 */
#include "instrument/RequestKind.h"

#include "protocol/Protocol.h"
#include "protocol/Replies.h"

namespace qvz {

namespace {
struct KindInfo {
    RequestKind kind;
    std::string_view name;
    uint8_t command;
    uint8_t subCommand;
};

// Unknown has no row: its name comes from the fall-through in RequestKindName, and
// ParseRequestKind cannot yield it. Each pair of bytes must stay unique, since the first match
// wins.
constexpr KindInfo kKinds[] = {
    {RequestKind::Model, "model", kCmdMode, 0x02},
    {RequestKind::ModeOn, "mode-on", kCmdMode, 0x00},
    {RequestKind::ModeOff, "mode-off", kCmdMode, 0x01},
    {RequestKind::BaudUp, "baud-up", kCmdBaud, 0x00},
    {RequestKind::BaudReset, "baud-reset", kCmdBaud, 0x01},
    {RequestKind::Device, "device", kCmdDevice, 0x01},
    {RequestKind::Header, "header", kCmdDevice, 0x02},
    {RequestKind::Packet, "packet", kCmdData, 0x00},
    {RequestKind::Write, "write", kCmdWrite, 0x01},
    {RequestKind::Sum, "sum", kCmdWrite, 0x02},
    {RequestKind::Area, "area", kCmdData, 0x01},
};
} // namespace

std::string_view RequestKindName(RequestKind kind) {
    for (const KindInfo& info : kKinds) {
        if (info.kind == kind) {
            return info.name;
        }
    }
    return "unknown";
}

bool ParseRequestKind(std::string_view name, RequestKind& kind) {
    for (const KindInfo& info : kKinds) {
        if (info.name == name) {
            kind = info.kind;
            return true;
        }
    }
    return false;
}

RequestKind ClassifyRequest(const uint8_t* msg, size_t n) {
    // The length test comes first so that msg[n - 1], msg[5] and msg[6] exist.
    if (n < 8 || msg[n - 1] != kSysExEnd || !PassesFrameTest(msg, n)) {
        return RequestKind::Unknown;
    }
    for (const KindInfo& info : kKinds) {
        if (info.command == msg[5] && info.subCommand == msg[6]) {
            return info.kind;
        }
    }
    return RequestKind::Unknown;
}

} // namespace qvz
