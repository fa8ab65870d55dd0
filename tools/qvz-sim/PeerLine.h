#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvz {

// The line protocol between the harness and an instrument in another process.
enum class PeerLineKind : uint8_t { Reply, Unplug, Replug, Done };

struct PeerLine {
    PeerLineKind kind = PeerLineKind::Done;
    uint32_t delayMs = 0;       // counted from the SEND
    std::vector<uint8_t> bytes; // Reply: one returned input buffer, at least one byte
};

// "REPLY <delay> <HEX>", "UNPLUG <delay>", "REPLUG <delay>" or "DONE", fields separated by
// blanks, a trailing CR tolerated; hex digits in either case. Nothing for any other line.
std::optional<PeerLine> ParsePeerLine(std::string_view line);

// "SEND <t> <HEX>" for a message handed to the output port at virtual time t.
std::string FormatSendLine(uint64_t tMs, const uint8_t* bytes, size_t length);

} // namespace qvz
