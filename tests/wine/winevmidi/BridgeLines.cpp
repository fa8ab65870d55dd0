#include "tests/wine/winevmidi/BridgeLines.h"

#include <charconv>

namespace qvz::vmidi {

namespace {

constexpr uint32_t kMaxDelayMs = 60000;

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

bool ParseDelay(std::string_view text, uint32_t& delay) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), delay);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() &&
           delay <= kMaxDelayMs;
}

// Splits "WORD REST" at the first blank; REST is empty when there is none.
std::string_view NextField(std::string_view& rest) {
    const size_t blank = rest.find(' ');
    std::string_view field = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    return field;
}

} // namespace

std::string FormatSendLine(uint64_t timeMs, const uint8_t* bytes, size_t length) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string line = "SEND " + std::to_string(timeMs) + " ";
    line.reserve(line.size() + 2 * length + 1);
    for (size_t i = 0; i < length; ++i) {
        line += kDigits[bytes[i] >> 4];
        line += kDigits[bytes[i] & 0x0F];
    }
    line += '\n';
    return line;
}

BridgeLine ParseBridgeLine(std::string_view line, size_t maxReplyBytes, PeerAction& action) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    std::string_view rest = line;
    const std::string_view word = NextField(rest);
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
    const std::string_view hex = rest;
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() / 2 > maxReplyBytes) {
        return BridgeLine::Malformed;
    }
    parsed.bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexValue(hex[i]);
        const int low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            return BridgeLine::Malformed;
        }
        parsed.bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    action = std::move(parsed);
    return BridgeLine::Action;
}

void LineReader::Feed(const char* data, size_t length) {
    if (!m_bad) {
        m_buffer.append(data, length);
    }
}

bool LineReader::Next(std::string& line) {
    if (m_bad) {
        return false;
    }
    const size_t end = m_buffer.find('\n', m_scanned);
    if (end == std::string::npos) {
        m_scanned = m_buffer.size();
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
