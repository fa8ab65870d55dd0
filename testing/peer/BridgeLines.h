#pragma once

#include "midi/virtual/Peer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qvz {

// The bridge's ASCII lines between the ports and a peer in another process, one grammar for
// both ends (qvz-sim and the Windows test driver). To the peer: "SEND <t> <HEX>" for each
// message that left the output port at time t (ms), "QUIT" at the end. From the peer, after
// each SEND: any number of "REPLY <delay> <HEX>", "UNPLUG <delay>", "REPLUG <delay>", then
// "DONE". Fields are separated by one blank each, with none in front or behind; numbers are
// decimal digits; hex digits come in pairs, in either case; a CR in front of the line's LF is
// allowed. Lines are given and returned without their line end.

// A delay above the longest reply wait of the installer (120 s) can be given; anything later
// would be the same as no answer at all.
inline constexpr uint32_t kBridgeMaxDelayMs = 300000;
// One message or one returned input buffer: the input port's buffers hold 128 KiB.
inline constexpr size_t kBridgeMaxMessageBytes = 131072;
inline constexpr size_t kBridgeMaxLineBytes = 2 * kBridgeMaxMessageBytes + 64;
// One answer to a SEND, DONE not counted. A faithful instrument answers a message with a
// reply or a few (a split reply, a fault's extra bytes); these bounds leave room for far more.
inline constexpr size_t kBridgeMaxAnswerLines = 1024;
inline constexpr size_t kBridgeMaxAnswerBytes = size_t{1} << 20; // line ends counted

std::string FormatSendLine(uint64_t timeMs, const uint8_t* bytes, size_t length);

// Reads a SEND line (the peer's side); false when it is not one.
bool ParseSendLine(std::string_view line, uint64_t& timeMs, std::vector<uint8_t>& bytes);

// Whether the line is the harness's QUIT.
bool IsQuitLine(std::string_view line);

// The line that carries `action` back; empty for the kinds the lines do not carry (short
// messages and device-change notices).
std::string FormatActionLine(const PeerAction& action);

enum class BridgeLine { Action, Done, Malformed };

// Reads one line from the peer. Fills `action` for an Action line.
BridgeLine ParseBridgeLine(std::string_view line, PeerAction& action);

// Reads the peer's answer to one SEND: lines from `readLine` (false with `error` when none
// can be had) up to the DONE, their actions then appended to `actions`. False with `error`,
// and nothing appended, when a line is not of the grammar or the answer runs past its bounds.
using BridgeLineSource = std::function<bool(std::string& line, std::string& error)>;
bool ReadBridgeAnswer(const BridgeLineSource& readLine, std::vector<PeerAction>& actions,
                      std::string& error);

// At most `maxBytes` of a line from outside, escaped (EscapeText), for a message that must not
// carry a peer's control bytes to a terminal.
std::string PrintableLine(std::string_view line, size_t maxBytes = 200);

// Cuts a byte stream into lines at '\n'. A line longer than the limit makes the stream bad.
class LineReader {
public:
    explicit LineReader(size_t maxLineBytes = kBridgeMaxLineBytes) : m_max(maxLineBytes) {}
    void Feed(const char* data, size_t length);
    // The next whole line, without its '\n'; false when none is complete yet.
    bool Next(std::string& line);
    bool Bad() const { return m_bad; }
    // Whether bytes of a line that has not ended yet are held.
    bool HasPartialLine() const { return m_buffer.size() > m_start; }
    size_t MaxLineBytes() const { return m_max; }

private:
    std::string m_buffer;
    size_t m_start = 0;   // where the next line begins
    size_t m_scanned = 0; // no '\n' between m_start and here
    size_t m_max;
    bool m_bad = false;
};

} // namespace qvz
