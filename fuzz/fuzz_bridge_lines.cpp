// The peer bridge's lines, the one grammar of both ends (qvz-sim and the Wine driver read a
// peer's answers with it, a peer reads the SEND lines with it), on arbitrary text: every line
// is accepted exactly when a plain reading of the grammar accepts it, and what is accepted
// comes back the same through the line's own format; the line reader cuts a stream fed in any
// pieces as a plain split does, and goes bad exactly at a line past its limit; an answer is
// taken whole up to its DONE within its bounds, or not at all; a line shown in a message
// holds nothing but printable ASCII and gives its bytes back.
//
// The input: one byte of settings, then the text. Settings: bits 0-2 the size of the pieces
// the reader is fed (1 << bits bytes); bit 3 the answer's lines are read over and over, so
// that only its DONE or its bounds can end it; bits 4-7 the reader's line limit, 16 bytes for
// each step above 0.
#include "fuzz/EscapeCheck.h"
#include "fuzz/FuzzSeeds.h"
#include "protocol/HexText.h"
#include "testing/peer/BridgeLines.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool IsDigits(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// The decimal's value; false when it does not fit in 64 bits.
bool Decimal(std::string_view s, uint64_t& value) {
    value = 0;
    for (char c : s) {
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    return true;
}

bool HexPairs(std::string_view s, std::vector<uint8_t>& bytes) {
    if (s.empty() || s.size() % 2 != 0 || s.size() / 2 > qvz::kBridgeMaxMessageBytes) {
        return false;
    }
    bytes.clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        const int high = qvz::HexDigitValue(s[i]);
        const int low = qvz::HexDigitValue(s[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

// The grammar read plainly: the line without one CR at its end, cut at every blank.
std::vector<std::string_view> Words(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    std::vector<std::string_view> words;
    size_t start = 0;
    for (size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ') {
            words.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    return words;
}

struct Expected {
    qvz::BridgeLine kind = qvz::BridgeLine::Malformed;
    qvz::PeerAction action;
};

Expected ExpectedAnswerLine(std::string_view line) {
    Expected e;
    const std::vector<std::string_view> w = Words(line);
    if (w.size() == 1 && w[0] == "DONE") {
        e.kind = qvz::BridgeLine::Done;
        return e;
    }
    uint64_t delayMs = 0;
    if (w.size() < 2 || !IsDigits(w[1]) || !Decimal(w[1], delayMs) ||
        delayMs > qvz::kBridgeMaxDelayMs) {
        return e;
    }
    e.action.delayMs = static_cast<uint32_t>(delayMs);
    if (w.size() == 2 && (w[0] == "UNPLUG" || w[0] == "REPLUG")) {
        e.action.kind =
            w[0] == "UNPLUG" ? qvz::PeerAction::Kind::Unplug : qvz::PeerAction::Kind::Replug;
        e.kind = qvz::BridgeLine::Action;
    } else if (w.size() == 3 && w[0] == "REPLY" && HexPairs(w[2], e.action.bytes)) {
        e.action.kind = qvz::PeerAction::Kind::Reply;
        e.kind = qvz::BridgeLine::Action;
    }
    return e;
}

bool SameAction(const qvz::PeerAction& a, const qvz::PeerAction& b) {
    return a.kind == b.kind && a.delayMs == b.delayMs && a.bytes == b.bytes;
}

void CheckAnswerLine(const std::string& line) {
    const Expected expected = ExpectedAnswerLine(line);
    qvz::PeerAction action;
    const qvz::BridgeLine kind = qvz::ParseBridgeLine(line, action);
    Check(kind == expected.kind);
    if (kind != qvz::BridgeLine::Action) {
        return;
    }
    Check(SameAction(action, expected.action));
    // The line's own format reads back as the same action, and is its own format again.
    const std::string formatted = qvz::FormatActionLine(action);
    qvz::PeerAction back;
    Check(qvz::ParseBridgeLine(formatted, back) == qvz::BridgeLine::Action);
    Check(SameAction(back, action));
    Check(qvz::FormatActionLine(back) == formatted);
}

void CheckSendLine(const std::string& line) {
    const std::vector<std::string_view> w = Words(line);
    std::vector<uint8_t> expectedBytes;
    uint64_t expectedMs = 0;
    const bool expected = w.size() == 3 && w[0] == "SEND" && IsDigits(w[1]) &&
                          Decimal(w[1], expectedMs) && HexPairs(w[2], expectedBytes);
    uint64_t timeMs = 0;
    std::vector<uint8_t> bytes;
    const bool parsed = qvz::ParseSendLine(line, timeMs, bytes);
    Check(parsed == expected);
    if (parsed) {
        Check(timeMs == expectedMs && bytes == expectedBytes);
        uint64_t backMs = 0;
        std::vector<uint8_t> back;
        Check(qvz::ParseSendLine(qvz::FormatSendLine(timeMs, bytes.data(), bytes.size()), backMs,
                                 back));
        Check(backMs == timeMs && back == bytes);
    }
}

// The reader fed in pieces against a plain split: the lines before the first one past the
// limit, and bad exactly when a line, or the unended rest, is past it.
void CheckLineReader(std::string_view text, size_t pieceBytes, size_t maxLineBytes) {
    std::vector<std::string> expected;
    bool expectedBad = false;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        const size_t length = (end == std::string_view::npos ? text.size() : end) - start;
        if (length > maxLineBytes) {
            expectedBad = true;
            break;
        }
        if (end == std::string_view::npos) {
            break;
        }
        expected.emplace_back(text.substr(start, length));
        start = end + 1;
    }

    qvz::LineReader reader(maxLineBytes);
    std::vector<std::string> lines;
    std::string line;
    for (size_t at = 0; at < text.size(); at += pieceBytes) {
        const size_t n = std::min(pieceBytes, text.size() - at);
        reader.Feed(text.data() + at, n);
        while (reader.Next(line)) {
            lines.push_back(line);
        }
    }
    Check(lines == expected);
    Check(reader.Bad() == expectedBad);
}

// An answer read from the lines, once through (the source then fails) or over and over.
void CheckAnswer(const std::vector<std::string>& lines, bool cyclic) {
    if (lines.empty()) {
        return;
    }
    size_t next = 0;
    size_t pulled = 0;
    const qvz::BridgeLineSource source = [&](std::string& line, std::string& error) {
        if (next == lines.size()) {
            if (!cyclic) {
                error = "no more lines";
                return false;
            }
            next = 0;
        }
        ++pulled;
        line = lines[next++];
        return true;
    };
    const qvz::PeerAction sentinel(qvz::PeerAction::Kind::Unplug, 7);
    std::vector<qvz::PeerAction> actions = {sentinel};
    std::string error;
    const bool ok = qvz::ReadBridgeAnswer(source, actions, error);
    // Lines and bytes of the answer before its DONE, as the bounds count them.
    Check(pulled <= qvz::kBridgeMaxAnswerLines + 1);
    if (!ok) {
        Check(!error.empty());
        Check(actions.size() == 1 && SameAction(actions[0], sentinel));
        return;
    }
    std::vector<qvz::PeerAction> expected = {sentinel};
    size_t bytes = 0;
    for (size_t i = 0; i + 1 < pulled; ++i) {
        const std::string& line = lines[i % lines.size()];
        bytes += line.size() + 1;
        const Expected e = ExpectedAnswerLine(line);
        Check(e.kind == qvz::BridgeLine::Action);
        expected.push_back(e.action);
    }
    Check(ExpectedAnswerLine(lines[(pulled - 1) % lines.size()]).kind == qvz::BridgeLine::Done);
    Check(expected.size() - 1 <= qvz::kBridgeMaxAnswerLines && bytes <= qvz::kBridgeMaxAnswerBytes);
    Check(actions.size() == expected.size());
    for (size_t i = 0; i < actions.size(); ++i) {
        Check(SameAction(actions[i], expected[i]));
    }
}

// Nothing a terminal obeys, and the shown bytes come back from their escapes.
void CheckPrintable(std::string_view line, size_t maxBytes) {
    std::string shown = qvz::PrintableLine(line, maxBytes);
    const bool cut = line.size() > maxBytes;
    if (cut) {
        Check(shown.size() >= 3 && shown.compare(shown.size() - 3, 3, "...") == 0);
        shown.resize(shown.size() - 3);
    }
    Check(!qvz::fuzz::HoldsControls(shown, true));
    std::string back;
    Check(qvz::fuzz::Unescape(shown, back));
    Check(back == line.substr(0, maxBytes));
}

} // namespace

// A peer's answers and the harness's lines as they are, and a few just off the grammar.
qvz::fuzz::Seeds qvz::fuzz::MakeSeeds() {
    qvz::fuzz::Seeds seeds;
    auto add = [&seeds](uint8_t settings, const std::string& text) {
        std::vector<uint8_t> seed = {settings};
        seed.insert(seed.end(), text.begin(), text.end());
        seeds.push_back(seed);
    };
    add(0x33, "REPLY 16 F07D5003000040 01F7\nDONE\n");
    add(0x3B, "REPLY 16 F07D500300004001F7\r\nUNPLUG 100\r\nREPLUG 300000\r\nDONE\r\n");
    add(0x08, "REPLY 0 f7\nREPLY 1 F0\n");
    add(0xF2, "SEND 1500 F07D5003000002F7\nSEND 18446744073709551615 F7\nQUIT\n");
    add(0x01, "REPLY 300001 F7\nREPLY 1 F\nUNPLUG  1\nDONE \n REPLY 1 F7\nDONE\r\r\n");
    add(0x70, "REPLY 5 " + std::string(600, 'A') + "\n\x1B]0;title\x07\\\n" + std::string(40, 'x') +
                  "\nDONE");
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t settings = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string& line : lines) {
        CheckAnswerLine(line);
        CheckSendLine(line);
        CheckPrintable(line, 1 + settings % 64);
        CheckPrintable(line, 200);
    }
    const size_t maxLineBytes = 16 * (1 + (settings >> 4));
    CheckLineReader(text, size_t{1} << (settings & 7), maxLineBytes);
    CheckAnswer(lines, (settings & 8) != 0);
    return 0;
}
