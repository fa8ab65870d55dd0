#pragma once

#include "tests/wine/winevmidi/DriverPeer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvz::vmidi {

// The peer bridge's ASCII lines. To the peer: "SEND <t> <HEX>" for each message that left the
// output port at time t (ms), "QUIT" at the end. From the peer, after each SEND: any number of
// "REPLY <delay> <HEX>", "UNPLUG <delay>", "REPLUG <delay>", then "DONE".

std::string FormatSendLine(uint64_t timeMs, const uint8_t* bytes, size_t length);

// Reads a "SEND <t> <HEX>" line (the peer's side); false when it is not one.
bool ParseSendLine(std::string_view line, uint64_t& timeMs, std::vector<uint8_t>& bytes);

// The line that carries `action` to the driver.
std::string FormatActionLine(const PeerAction& action);

enum class BridgeLine { Action, Done, Malformed };

// Reads one line (without its line end; a trailing '\r' is allowed). Fills `action` for an
// Action line. Delays above a minute and replies above `maxReplyBytes` are malformed.
BridgeLine ParseBridgeLine(std::string_view line, size_t maxReplyBytes, PeerAction& action);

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

} // namespace qvz::vmidi
