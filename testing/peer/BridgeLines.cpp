/*
 * Translates requests and peer actions to and from single text lines, and cuts a stream of bytes
 * into such lines. A line is a keyword, a decimal time or delay and, for SEND and REPLY, the bytes
 * in hex; DONE stands alone. Input goes through LineReader::Feed, then Next until it returns
 * false, and each line then to a parser, which accepts it whole or rejects it.
 */
#include "testing/peer/BridgeLines.h"

#include "protocol/HexText.h"

#include <charconv>

namespace qvz {

namespace {

// Drops one trailing carriage return and splits at runs of blanks, so no field is empty. The views
// point into the caller's text and are valid only as long as it is.
std::vector<std::string_view> Fields(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        if (i > start) {
            fields.push_back(line.substr(start, i - start));
        }
    }
    return fields;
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

void AppendHex(std::string& out, const uint8_t* bytes, size_t length) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.reserve(out.size() + 2 * length);
    for (size_t i = 0; i < length; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
}

} // namespace

std::string FormatSendLine(uint64_t timeMs, const uint8_t* bytes, size_t length) {
    std::string line = "SEND " + std::to_string(timeMs) + " ";
    AppendHex(line, bytes, length);
    return line;
}

bool ParseSendLine(std::string_view line, uint64_t& timeMs, std::vector<uint8_t>& bytes) {
    const std::vector<std::string_view> f = Fields(line);
    // The size test comes first and protects the indexing after it. No limit is set on the bytes
    // here, unlike for a REPLY.
    return f.size() == 3 && f[0] == "SEND" && ParseDecimal(f[1], timeMs) &&
           ParseHexBytes(f[2], SIZE_MAX, bytes);
}

std::string FormatActionLine(const PeerAction& action) {
    const std::string delay = std::to_string(action.delayMs);
    switch (action.kind) {
    case PeerAction::Kind::Reply: {
        std::string line = "REPLY " + delay + " ";
        AppendHex(line, action.bytes.data(), action.bytes.size());
        return line;
    }
    case PeerAction::Kind::Unplug:
        return "UNPLUG " + delay;
    case PeerAction::Kind::Replug:
        return "REPLUG " + delay;
    // These kinds have no line form, so the result is an empty string.
    case PeerAction::Kind::ShortMessage:
    case PeerAction::Kind::DeviceChange:
        break;
    }
    return {};
}

BridgeLine ParseBridgeLine(std::string_view line, const BridgeLimits& limits, PeerAction& action) {
    const std::vector<std::string_view> f = Fields(line);
    if (f.size() == 1 && f[0] == "DONE") {
        return BridgeLine::Done;
    }
    PeerAction parsed;
    // A delay equal to the limit is still accepted. An empty line ends here too, as does DONE with
    // a word after it that is no number.
    if (f.size() < 2 || !ParseDecimal(f[1], parsed.delayMs) || parsed.delayMs > limits.maxDelayMs) {
        return BridgeLine::Malformed;
    }
    if ((f[0] == "UNPLUG" || f[0] == "REPLUG") && f.size() == 2) {
        parsed.kind = f[0] == "UNPLUG" ? PeerAction::Kind::Unplug : PeerAction::Kind::Replug;
    } else if (f[0] == "REPLY" && f.size() == 3 &&
               ParseHexBytes(f[2], limits.maxReplyBytes, parsed.bytes)) {
        parsed.kind = PeerAction::Kind::Reply;
    } else {
        return BridgeLine::Malformed;
    }
    action = std::move(parsed);
    return BridgeLine::Action;
}

BridgeLine ParseBridgeLine(std::string_view line, const BridgeLimits& limits,
                           std::vector<PeerAction>& answer) {
    PeerAction action;
    const BridgeLine read = ParseBridgeLine(line, limits, action);
    // Actions collect in answer over several calls; Done and Malformed leave it as it is.
    if (read == BridgeLine::Action) {
        answer.push_back(std::move(action));
    }
    return read;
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
    // The search resumes where the last one found no newline, so a line that arrives in small
    // pieces is not scanned again from its start.
    const size_t end = m_buffer.find('\n', m_scanned);
    if (end == std::string::npos) {
        m_scanned = m_buffer.size();
        // An unfinished line may already be too long: with a limit of 10, ten bytes without a
        // newline still wait, but eleven make the reader bad. From then on Feed drops its data and
        // Next returns false.
        m_bad = m_buffer.size() > m_max;
        return false;
    }
    if (end > m_max) {
        m_bad = true;
        return false;
    }
    line.assign(m_buffer, 0, end);
    m_buffer.erase(0, end + 1);
    // What is left may hold further complete lines, so the next search must start at the front.
    m_scanned = 0;
    return true;
}

} // namespace qvz
