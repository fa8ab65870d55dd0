/*
 * Turns peer messages and actions into text lines and back, and cuts a received byte stream into
 * such lines. A receiver feeds raw chunks to the reader, takes whole lines from it and hands each
 * to a parser, which splits off fields at single blanks and checks them strictly. The formatters
 * write the same grammar with a closing '\n', which the parsers expect to be gone already.
 */
#include "tests/wine/winevmidi/BridgeLines.h"

#include <charconv>
#include <cstdint>

namespace qvz::vmidi {

namespace {

constexpr uint32_t kMaxDelayMs = 60000;

// Accepts both cases, though AppendHex writes capitals; -1 marks a character that is no hex digit.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The whole text must be a decimal number: a sign, a trailing character or an overflow fails.
// `delay` may be changed even on failure, as with 60001, so callers parse into a temporary.
bool ParseDelay(std::string_view text, uint32_t& delay) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), delay);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() &&
           delay <= kMaxDelayMs;
}

// Splits "WORD REST" at the first blank; REST is empty when there is none.
std::string_view NextField(std::string_view& rest) {
    // Two blanks in a row give an empty field, which the number parsers then refuse.
    const size_t blank = rest.find(' ');
    std::string_view field = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    return field;
}

// The size is checked before anything is reserved, so an oversized line costs no memory. "F0f7"
// gives F0 F7; a bad digit later in the text leaves `bytes` partly filled.
bool ParseHexBytes(std::string_view hex, size_t maxBytes, std::vector<uint8_t>& bytes) {
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() / 2 > maxBytes) {
        return false;
    }
    bytes.clear();
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexValue(hex[i]);
        const int low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

void AppendHex(std::string& out, const uint8_t* bytes, size_t length) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // The extra byte is for the '\n' that both callers append.
    out.reserve(out.size() + 2 * length + 1);
    for (size_t i = 0; i < length; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
}

} // namespace

// On false, `timeMs` and `bytes` may already have been overwritten.
bool ParseSendLine(std::string_view line, uint64_t& timeMs, std::vector<uint8_t>& bytes) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    std::string_view rest = line;
    if (NextField(rest) != "SEND") {
        return false;
    }
    const std::string_view time = NextField(rest);
    const auto [end, ec] = std::from_chars(time.data(), time.data() + time.size(), timeMs);
    return !time.empty() && ec == std::errc() && end == time.data() + time.size() &&
           ParseHexBytes(rest, SIZE_MAX / 2, bytes);
}

std::string FormatActionLine(const PeerAction& action) {
    switch (action.kind) {
    case PeerAction::Kind::Unplug:
        return "UNPLUG " + std::to_string(action.delayMs) + "\n";
    case PeerAction::Kind::Replug:
        return "REPLUG " + std::to_string(action.delayMs) + "\n";
    case PeerAction::Kind::Reply:
        break;
    }
    std::string line = "REPLY " + std::to_string(action.delayMs) + " ";
    AppendHex(line, action.bytes.data(), action.bytes.size());
    line += '\n';
    return line;
}

std::string FormatSendLine(uint64_t timeMs, const uint8_t* bytes, size_t length) {
    std::string line = "SEND " + std::to_string(timeMs) + " ";
    AppendHex(line, bytes, length);
    line += '\n';
    return line;
}

// `action` is replaced only when the result is Action; for Done and Malformed it keeps its old
// value.
BridgeLine ParseBridgeLine(std::string_view line, size_t maxReplyBytes, PeerAction& action) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    std::string_view rest = line;
    const std::string_view word = NextField(rest);
    // The length test refuses "DONE " with a trailing blank, which also leaves `rest` empty.
    if (word == "DONE" && rest.empty() && line.size() == 4) {
        return BridgeLine::Done;
    }
    PeerAction parsed;
    if (word == "UNPLUG" || word == "REPLUG") {
        parsed.kind = word == "UNPLUG" ? PeerAction::Kind::Unplug : PeerAction::Kind::Replug;
        if (!ParseDelay(rest, parsed.delayMs)) {
            return BridgeLine::Malformed;
        }
        action = std::move(parsed);
        return BridgeLine::Action;
    }
    if (word != "REPLY" || !ParseDelay(NextField(rest), parsed.delayMs)) {
        return BridgeLine::Malformed;
    }
    if (!ParseHexBytes(rest, maxReplyBytes, parsed.bytes)) {
        return BridgeLine::Malformed;
    }
    action = std::move(parsed);
    return BridgeLine::Action;
}

void LineReader::Feed(const char* data, size_t length) {
    if (!m_bad) {
        m_buffer.append(data, length);
    }
}

// Call until it returns false after each Feed, since one chunk can hold several lines. Once the
// stream is bad, nothing more is returned.
bool LineReader::Next(std::string& line) {
    if (m_bad) {
        return false;
    }
    // Bytes before m_scanned are known to hold no '\n', so a long line arriving in chunks is not
    // searched again from its start.
    const size_t end = m_buffer.find('\n', m_scanned);
    if (end == std::string::npos) {
        m_scanned = m_buffer.size();
        // With no '\n' left, the whole buffer is one unfinished line, so it can be refused before
        // its end arrives. With a limit of 4, "abcd" may still wait for its end, but "abcde" is
        // bad.
        if (m_buffer.size() > m_max) {
            m_bad = true;
        }
        return false;
    }
    if (end > m_max) {
        m_bad = true;
        return false;
    }
    line.assign(m_buffer, 0, end);
    m_buffer.erase(0, end + 1);
    m_scanned = 0;
    return true;
}

} // namespace qvz::vmidi
