/*
 * Sums up a run in one line of text. See takes the events as they happen and keeps only the last
 * box, the number of sends and how the run ended, so its state does not grow with the number of
 * events; Line puts these together afterwards.
 */
#include "tools/qvz-sim/RunOutcome.h"

#include "text/EscapedText.h"

#include <cstdio>

namespace qvz {

namespace {

// The remainder is padded to three digits: 61005 ms gives "61.005 s", not "61.5 s".
std::string Seconds(uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%03llu s", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned long long>(ms % 1000));
    return text;
}

// A box's text on one line: its line ends as blanks, anything else a terminal would obey
// escaped.
std::string OneLine(const std::string& text) {
    std::string line;
    for (const char c : text) {
        if (c != '\r' && c != '\n') {
            // A run of line ends becomes one blank and leading ones vanish: "A\r\n\r\nB" gives "A
            // B".
            line += c;
        } else if (!line.empty() && line.back() != ' ') {
            line += ' ';
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    // Escaping comes last, when the line ends are already blanks and so cannot show up as escapes.
    return EscapeText(line);
}

} // namespace

void RunOutcome::See(const SimEvent& event) {
    switch (event.kind) {
    case SimEventKind::Box:
        m_lastBox = event.text;
        m_lastBoxMs = event.t;
        m_anyBox = true;
        break;
    case SimEventKind::Send:
        ++m_sent;
        break;
    case SimEventKind::End:
        m_ended = true;
        m_reason = event.reason;
        m_endMs = event.t;
        break;
    default:
        break;
    }
}

std::string RunOutcome::Line(bool completed) const {
    std::string line = completed ? "completed: " : "did not complete: ";
    line +=
        m_anyBox ? "\"" + OneLine(m_lastBox) + "\" at " + Seconds(m_lastBoxMs) : "no message box";
    line += "; " + std::to_string(m_sent) + (m_sent == 1 ? " message" : " messages") + " sent";
    // Without an End event m_reason and m_endMs were never filled in by See, so they must not be
    // read.
    if (!m_ended) {
        return line + "; the run was stopped";
    }
    switch (m_reason) {
    case EndReason::Closed:
        return line + "; the window closed at " + Seconds(m_endMs);
    case EndReason::Idle:
        return line + "; with nothing shown for --idle-seconds the person closed the window at " +
               Seconds(m_endMs);
    case EndReason::Limit:
        return line + "; stopped at its limit, " + Seconds(m_endMs);
    }
    return line;
}

} // namespace qvz
