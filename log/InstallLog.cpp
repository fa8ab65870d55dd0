#include "log/InstallLog.h"

#include "protocol/MessageNames.h"
#include "protocol/Protocol.h"
#include "text/EscapedText.h"
#include "text/HexNumbers.h"

#include <cstdio>

namespace qvz {

namespace {

// Seconds with milliseconds; `width` pads the whole part on the left (the lines' first column).
std::string Seconds(uint32_t ms, int width = 0) {
    char text[32];
    // 12345 ms with width 6 gives four spaces, then 12.345.
    std::snprintf(text, sizeof text, "%*u.%03u", width, ms / 1000, ms % 1000);
    return text;
}

// The hex-text field of a request we built ourselves: `digits` bytes from `at`, when present.
std::string Field(const uint8_t* msg, size_t length, size_t at, size_t digits) {
    std::string text;
    // A message that ends early gives a shorter text, and a byte that is no upper-case hex digit
    // shows as a question mark, so raw bytes do not get into the log.
    for (size_t i = at; i < at + digits && i < length; ++i) {
        const char c = static_cast<char>(msg[i]);
        text.push_back((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ? c : '?');
    }
    return text;
}

// What a request carries besides its name: addresses, lengths, counts; never data bytes or
// the keyword itself.
std::string RequestDetail(const uint8_t* msg, size_t length) {
    const uint8_t command = msg[5];
    const uint8_t sub = msg[6];
    if (command == kCmdMode && sub == 0x00) {
        return ", keyword of " + std::to_string(length >= 8 ? length - 8 : 0) + " bytes";
    }
    if (command == kCmdDevice && sub == 0x01 && length > 8) {
        return ", device " + HexNumber(msg[7], 2);
    }
    if (command == kCmdDevice && sub == 0x02) {
        return ", address " + Field(msg, length, 7, 8) + ", length " + Field(msg, length, 15, 8);
    }
    if (command == kCmdData && sub == 0x00) {
        return ", length " + Field(msg, length, 7, 4) + ", block offset " +
               Field(msg, length, 11, 8);
    }
    if (command == kCmdWrite && sub == 0x02) {
        return ", address " + Field(msg, length, 7, 8) + ", length " + Field(msg, length, 15, 8) +
               ", sum " + Field(msg, length, 23, 4);
    }
    if (command == kCmdData && sub == 0x01) {
        return ", length " + Field(msg, length, 7, 4) + ", address " + Field(msg, length, 11, 8);
    }
    return {};
}

std::string StatusMeaning(uint8_t command, uint8_t sub, uint8_t status) {
    if (status == kStatusOk) {
        return "01 (success)";
    }
    if (command == kCmdData && sub == 0x40 && status == kStatusResend) {
        return "02 (send again)";
    }
    return HexNumber(status, 2) + " (failure)";
}

} // namespace

std::string LogQuoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : EscapeText(text)) {
        if (c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

void InstallLog::Start(std::unique_ptr<ILogStore> store, std::string_view program,
                       std::string_view localTime, std::function<uint32_t()> clockMs) {
    m_clockMs = std::move(clockMs);
    m_startMs = m_clockMs ? m_clockMs() : 0;
    m_lastRequest.clear();
    m_lastRequestSent = true;
    m_file.Open(std::move(store),
                std::string(program) + ", run started " + std::string(localTime) + " ===");
}

void InstallLog::Stop() {
    m_file.Close();
}

uint32_t InstallLog::ElapsedMs() const {
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFF00 to 0x100 is 0x200, or
    // 512 ms.
    return m_clockMs ? m_clockMs() - m_startMs : 0;
}

void InstallLog::Line(std::string_view text, LogWeight weight) {
    if (!Active()) {
        return;
    }
    m_file.Append(Seconds(ElapsedMs(), 6) + " " + std::string(text), weight);
}

void InstallLog::Note(std::string_view text, LogWeight weight) {
    Line(text, weight);
}

void InstallLog::Request(const uint8_t* msg, size_t length) {
    if (length < 8) {
        return;
    }
    NoteRequest(msg, true);
    Line("> " + m_lastRequest + RequestDetail(msg, length), LogWeight::Detail);
}

void InstallLog::RequestNotSent(const uint8_t* msg, size_t length, std::string_view reason) {
    if (length < 8) {
        return;
    }
    NoteRequest(msg, false);
    Line("not sent: " + m_lastRequest + RequestDetail(msg, length) + " (" + std::string(reason) +
         ")");
}

void InstallLog::NoteRequest(const uint8_t* msg, bool sent) {
    const std::string_view name = RequestName(msg[5], msg[6]);
    m_lastRequest =
        name.empty() ? "request " + HexNumber(msg[5], 2) + " " + HexNumber(msg[6], 2) : name;
    m_lastRequestMs = ElapsedMs();
    m_lastRequestSent = sent;
}

void InstallLog::Reply(const uint8_t* msg, size_t length, bool awaited) {
    if (!Active() || length < 7) {
        return;
    }
    const uint8_t command = msg[5];
    const uint8_t sub = msg[6];
    const std::string_view name = ReplyName(command, sub);
    std::string text =
        "< " + (name.empty() ? "reply " + HexNumber(command, 2) + " " + HexNumber(sub, 2)
                             : std::string(name));
    if (ReplyHasStatus(command, sub) && length > 8) {
        text += " " + StatusMeaning(command, sub, msg[7]);
    } else if (command == kCmdMode && sub == 0x42) {
        std::string model;
        for (size_t i = 7; i < length && msg[i] != kSysExEnd && model.size() < 104; ++i) {
            model.push_back(static_cast<char>(msg[i]));
        }
        text += " " + LogQuoted(model);
    } else if (command == kCmdData && sub == 0x41) {
        text += ", " + std::to_string(length) + " bytes";
    }
    if (awaited) {
        text += " after " + std::to_string(ElapsedMs() - m_lastRequestMs) + " ms";
    } else {
        text += ", not awaited: ignored";
    }
    Line(text, LogWeight::Detail);
}

void InstallLog::Box(std::string_view icon, std::string_view text) {
    Line("box " + std::string(icon) + ": " + LogQuoted(text), LogWeight::Ending);
}

void InstallLog::BoxAnswer(std::string_view answer) {
    Line("box answered " + std::string(answer), LogWeight::Ending);
}

void InstallLog::TimeOut(uint32_t budgetMs) {
    const std::string request = m_lastRequest.empty() ? "no request" : m_lastRequest;
    Line("time-out: no reply to the " + request +
             (m_lastRequestSent ? " sent at " : ", which the port did not take at ") +
             Seconds(m_lastRequestMs) + " s, within " + Seconds(budgetMs) + " s",
         LogWeight::Ending);
}

} // namespace qvz
