#pragma once

#include "testing/peer/Peer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvz {

// The bridge's ASCII lines between the ports and a peer in another process. To the peer:
// "SEND <t> <HEX>" for each message that left the output port at time t (ms), "QUIT" at the
// end. From the peer, after each SEND: any number of "REPLY <delay> <HEX>", "UNPLUG <delay>",
// "REPLUG <delay>", then "DONE". Fields are separated by blanks or tabs; a trailing CR is
// allowed; hex digits in either case. Lines are given and returned without their line end.

std::string FormatSendLine(uint64_t timeMs, const uint8_t* bytes, size_t length);

// Reads a SEND line (the peer's side); false when it is not one.
bool ParseSendLine(std::string_view line, uint64_t& timeMs, std::vector<uint8_t>& bytes);

// The line that carries `action` back; empty for the kinds the lines do not carry (short
// messages and device-change notices).
std::string FormatActionLine(const PeerAction& action);

// What a reader takes: longer delays and replies are malformed.
struct BridgeLimits {
    uint32_t maxDelayMs = UINT32_MAX;
    size_t maxReplyBytes = SIZE_MAX;
};

enum class BridgeLine { Action, Done, Malformed };

// Reads one line from the peer. Fills `action` for an Action line.
BridgeLine ParseBridgeLine(std::string_view line, const BridgeLimits& limits, PeerAction& action);
// The same, the action appended to the answer so far.
BridgeLine ParseBridgeLine(std::string_view line, const BridgeLimits& limits,
                           std::vector<PeerAction>& answer);

// Cuts a byte stream into lines at '\n'. A line longer than the limit makes the stream bad.
class LineReader {
public:
    explicit LineReader(size_t maxLineBytes) : m_max(maxLineBytes) {}
    void Feed(const char* data, size_t length);
    // The next whole line, without its '\n'; false when none is complete yet.
    bool Next(std::string& line);
    bool Bad() const { return m_bad; }

private:
    std::string m_buffer;
    size_t m_scanned = 0;
    size_t m_max;
    bool m_bad = false;
};

} // namespace qvz
