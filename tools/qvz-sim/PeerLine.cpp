/*
 * Translates between text lines and the messages exchanged with an instrument process. An incoming
 * line is split into fields, and the first field together with the number of fields decides its
 * kind; delays and bytes then have to parse completely or the whole line is refused. Outgoing
 * messages are formatted as one line with the time and the bytes in hexadecimal.
 */
#include "tools/qvz-sim/PeerLine.h"

#include "tools/qvz-sim/TranscriptJson.h"

#include <charconv>

namespace qvz {

namespace {

// Splits at runs of spaces and tabs, so leading, trailing and repeated blanks make no empty
// fields. The fields are views into the text of the line and are valid only as long as that text
// is.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        if (i > start) {
            fields.push_back(line.substr(start, i - start));
        }
    }
    return fields;
}

// from_chars accepts neither a sign nor leading blanks, and reports an empty text or a value above
// 4294967295 as an error. The test of ptr refuses leftovers: "12x" stops at the x, short of the
// end.
std::optional<uint32_t> ParseDelay(std::string_view text) {
    uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

int HexDigit(char c) {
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

// Two digits make one byte: "9F" gives 9 * 16 + 15 = 159. Empty text is refused, so a reply holds
// at least one byte, and so is an odd number of digits.
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text) {
    if (text.empty() || text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = HexDigit(text[i]);
        const int lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return bytes;
}

} // namespace

std::optional<PeerLine> ParsePeerLine(std::string_view line) {
    // A peer may end its lines with CR LF; the CR would otherwise stick to the last field and make
    // it invalid.
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    const std::vector<std::string_view> f = Fields(line);
    if (f.empty()) {
        return std::nullopt;
    }
    PeerLine parsed;
    if (f[0] == "DONE" && f.size() == 1) {
        parsed.kind = PeerLineKind::Done;
        return parsed;
    }
    if ((f[0] == "UNPLUG" || f[0] == "REPLUG") && f.size() == 2) {
        auto delay = ParseDelay(f[1]);
        if (!delay) {
            return std::nullopt;
        }
        parsed.kind = f[0] == "UNPLUG" ? PeerLineKind::Unplug : PeerLineKind::Replug;
        parsed.delayMs = *delay;
        return parsed;
    }
    // "REPLY 20 F07E" becomes a delay of 20 and the bytes F0 and 7E. The bytes must be one field:
    // with blanks between them the count is no longer 3 and the line is refused.
    if (f[0] == "REPLY" && f.size() == 3) {
        auto delay = ParseDelay(f[1]);
        auto bytes = ParseHexBytes(f[2]);
        if (!delay || !bytes) {
            return std::nullopt;
        }
        parsed.kind = PeerLineKind::Reply;
        parsed.delayMs = *delay;
        parsed.bytes = std::move(*bytes);
        return parsed;
    }
    return std::nullopt;
}

std::string FormatSendLine(uint64_t tMs, const uint8_t* bytes, size_t length) {
    return "SEND " + std::to_string(tMs) + " " + HexUpper(bytes, length);
}

} // namespace qvz
