#include "testing/peer/BridgeLines.h"

#include "protocol/HexText.h"
#include "text/EscapedText.h"
#include "text/HexNumbers.h"

#include <charconv>
#include <iterator>

namespace qvz {

namespace {

// The line's fields, split at single blanks; false when a field is empty (a blank in front,
// behind, or doubled), when the line is empty or has more fields than any line of the grammar.
bool Fields(std::string_view line, std::vector<std::string_view>& fields) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    fields.clear();
    for (;;) {
        const size_t blank = line.find(' ');
        fields.push_back(line.substr(0, blank));
        if (fields.back().empty() || fields.size() > 3) {
            return false; // no line has more than three fields
        }
        if (blank == std::string_view::npos) {
            return true;
        }
        line.remove_prefix(blank + 1);
    }
}

template <typename T>
bool ParseDecimal(std::string_view text, T& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be digits that fit the type: "12x" fails because ptr stops before the
    // end. The value may already hold 12 by then, so callers must go by the result.
    return !text.empty() && ec == std::errc() && ptr == end;
}

bool ParseHexBytes(std::string_view hex, size_t maxBytes, std::vector<uint8_t>& bytes) {
    // The limit is checked before anything is reserved. With maxBytes 2, "F07E" passes and
    // "F07E7F" does not.
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() / 2 > maxBytes) {
        return false;
    }
    std::vector<uint8_t> parsed;
    parsed.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigitValue(hex[i]);
        const int low = HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        parsed.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    // The output is replaced only here, so a bad digit leaves the caller's bytes untouched.
    bytes = std::move(parsed);
    return true;
}

} // namespace

std::string FormatSendLine(uint64_t timeMs, const uint8_t* bytes, size_t length) {
    std::string line = "SEND " + std::to_string(timeMs) + " ";
    AppendHexBytes(line, bytes, length);
    return line;
}

bool ParseSendLine(std::string_view line, uint64_t& timeMs, std::vector<uint8_t>& bytes) {
    std::vector<std::string_view> f;
    return Fields(line, f) && f.size() == 3 && f[0] == "SEND" && ParseDecimal(f[1], timeMs) &&
           ParseHexBytes(f[2], kBridgeMaxMessageBytes, bytes);
}

bool IsQuitLine(std::string_view line) {
    return line == "QUIT" || line == "QUIT\r";
}

std::string FormatActionLine(const PeerAction& action) {
    const std::string delay = std::to_string(action.delayMs);
    switch (action.kind) {
    case PeerAction::Kind::Reply: {
        std::string line = "REPLY " + delay + " ";
        AppendHexBytes(line, action.bytes.data(), action.bytes.size());
        return line;
    }
    case PeerAction::Kind::Unplug:
        return "UNPLUG " + delay;
    case PeerAction::Kind::Replug:
        return "REPLUG " + delay;
    case PeerAction::Kind::ShortMessage:
    case PeerAction::Kind::DeviceChange:
        break;
    }
    return {};
}

BridgeLine ParseBridgeLine(std::string_view line, PeerAction& action) {
    std::vector<std::string_view> f;
    if (!Fields(line, f)) {
        return BridgeLine::Malformed;
    }
    if (f.size() == 1 && f[0] == "DONE") {
        return BridgeLine::Done;
    }
    PeerAction parsed;
    if (f.size() < 2 || !ParseDecimal(f[1], parsed.delayMs) || parsed.delayMs > kBridgeMaxDelayMs) {
        return BridgeLine::Malformed;
    }
    if ((f[0] == "UNPLUG" || f[0] == "REPLUG") && f.size() == 2) {
        parsed.kind = f[0] == "UNPLUG" ? PeerAction::Kind::Unplug : PeerAction::Kind::Replug;
    } else if (f[0] == "REPLY" && f.size() == 3 &&
               ParseHexBytes(f[2], kBridgeMaxMessageBytes, parsed.bytes)) {
        parsed.kind = PeerAction::Kind::Reply;
    } else {
        return BridgeLine::Malformed;
    }
    action = std::move(parsed);
    return BridgeLine::Action;
}

bool ReadBridgeAnswer(const BridgeLineSource& readLine, std::vector<PeerAction>& actions,
                      std::string& error) {
    std::vector<PeerAction> answer; // nothing of a broken answer is carried out
    size_t bytes = 0;
    std::string line;
    for (;;) {
        if (!readLine(line, error)) {
            return false;
        }
        PeerAction action;
        switch (ParseBridgeLine(line, action)) {
        case BridgeLine::Done:
            actions.insert(actions.end(), std::make_move_iterator(answer.begin()),
                           std::make_move_iterator(answer.end()));
            return true;
        case BridgeLine::Malformed:
            error = "the peer sent a line not of the protocol: \"" + PrintableLine(line) + "\"";
            return false;
        case BridgeLine::Action:
            break;
        }
        const size_t lines = answer.size() + 1;
        bytes += line.size() + 1;
        if (lines > kBridgeMaxAnswerLines || bytes > kBridgeMaxAnswerBytes) {
            error =
                "the peer sent more than " +
                (lines > kBridgeMaxAnswerLines ? std::to_string(kBridgeMaxAnswerLines) + " lines"
                                               : std::to_string(kBridgeMaxAnswerBytes) + " bytes") +
                " in answer to one message without its DONE";
            return false;
        }
        answer.push_back(std::move(action));
    }
}

std::string PrintableLine(std::string_view line, size_t maxBytes) {
    return EscapeText(line.substr(0, maxBytes)) + (line.size() > maxBytes ? "..." : "");
}

void LineReader::Feed(const char* data, size_t length) {
    if (m_bad) {
        return;
    }
    // Lines taken are dropped in one go, not one by one from the front.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.erase(0, m_start);
        m_scanned -= m_start;
        m_start = 0;
    }
    m_buffer.append(data, length);
}

bool LineReader::Next(std::string& line) {
    if (m_bad) {
        return false;
    }
    const size_t end = m_buffer.find('\n', m_scanned);
    if (end == std::string::npos) {
        m_scanned = m_buffer.size();
        m_bad = m_buffer.size() - m_start > m_max;
        return false;
    }
    if (end - m_start > m_max) {
        m_bad = true;
        return false;
    }
    line.assign(m_buffer, m_start, end - m_start);
    m_start = end + 1;
    m_scanned = m_start;
    return true;
}

} // namespace qvz
