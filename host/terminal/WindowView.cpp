#include "host/terminal/WindowView.h"

#include "host/WindowIds.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace qvz {

namespace {

const char* IconMark(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::Information:
        return "(i)";
    case BoxIcon::Stop:
        return "(x)";
    case BoxIcon::Exclamation:
        break;
    }
    return "(!)";
}

constexpr int kBarIndent = 7; // the label's columns before the bar's opening bracket

std::string BarLine(const char* label, const BarState& bar, int cells) {
    const int filled = FilledCells(bar, cells);
    std::string line = label;
    line.resize(kBarIndent, ' ');
    line += '[';
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(cells - filled), '.');
    line += ']';
    return line;
}

std::string LabelLine(int cells) {
    // "0" under the bar's opening bracket, "100%" ending under its closing one.
    std::string line(kBarIndent, ' ');
    line += '0';
    line.append(static_cast<size_t>(std::max(cells + 2 - 1 - 4, 1)), ' ');
    line += "100%";
    return line;
}

// The Close button where it stood in 80 columns, moved left in fewer; shortened where even
// that leaves it no room.
std::string CloseLine(bool enabled, int width) {
    constexpr size_t kColumn = kBarCells;
    std::string button = enabled ? "[ Close ] <- Enter" : "[ Close ] (disabled)";
    if (static_cast<int>(button.size()) > width) {
        button = enabled ? "[Close] Enter" : "[Close] off";
    }
    const size_t room = static_cast<size_t>(std::max(width - static_cast<int>(button.size()), 0));
    return std::string(std::min(kColumn, room), ' ') + button;
}

std::string WaitNote(int seconds) {
    return seconds > 0 ? "   (waiting for a reply: " + std::to_string(seconds) + " s)" : "";
}

int Percent(const BarState& bar) {
    return FilledCells(bar, 100);
}

} // namespace

void SetBarRange(BarState& bar, int32_t lo, int32_t hi) {
    bar.lo = lo;
    bar.hi = hi;
    SetBarPos(bar, bar.pos);
}

void SetBarPos(BarState& bar, int32_t pos) {
    bar.pos = bar.lo <= bar.hi ? std::clamp(pos, bar.lo, bar.hi) : pos;
}

void MoveBarPos(BarState& bar, int32_t delta) {
    const int64_t pos = std::clamp<int64_t>(int64_t{bar.pos} + delta, INT32_MIN, INT32_MAX);
    SetBarPos(bar, static_cast<int32_t>(pos));
}

int FilledCells(const BarState& bar, int cells) {
    if (bar.hi <= bar.lo) {
        return 0;
    }
    const int64_t span = int64_t{bar.hi} - bar.lo;
    const int64_t done = std::clamp<int64_t>(int64_t{bar.pos} - bar.lo, 0, span);
    return static_cast<int>(done * cells / span);
}

std::vector<std::string> RenderWindow(const WindowState& state, int columns) {
    // One column short of the terminal's: a line that reaches its last column wraps on some.
    const int width = std::max(columns, kMinColumns) - 1;
    const int cells = std::clamp(width - kBarIndent - 2, 8, kBarCells);
    // The status keeps its own text; the note on the wait comes first when both do not fit.
    const std::string note = WaitNote(state.replyWaitSeconds);
    const std::string status =
        TruncateToWidth("  " + state.status, std::max(width - DisplayWidth(note), 0)) + note;
    std::vector<std::string> lines = {
        kWindowTitle,
        BarLine("  All", state.all, cells),
        LabelLine(cells),
        BarLine("  Data", state.data, cells),
        LabelLine(cells),
        status,
        CloseLine(state.closeEnabled, width),
    };
    // A line that wraps would shift every row of the redraw.
    for (std::string& line : lines) {
        line = TruncateToWidth(line, width);
    }
    return lines;
}

std::vector<std::string> RenderBox(const std::string& caption, const std::string& text,
                                   BoxIcon icon, int columns) {
    const int width = std::max(columns, kMinColumns) - 1;
    constexpr int kMargin = 6; // "| (!) "
    std::vector<std::string> lines;
    lines.push_back(TruncateToWidth("+-- " + caption + " " + std::string(40, '-'), width));
    std::string current;
    bool first = true;
    auto finish = [&] {
        for (const std::string& part : WrapToWidth(current, width - kMargin)) {
            lines.push_back(std::string("| ") + (first ? IconMark(icon) : "   ") + " " + part);
            first = false;
        }
        current.clear();
    };
    for (char c : text) {
        if (c == '\n') {
            finish();
        } else if (c != '\r') {
            current += c;
        }
    }
    finish();
    lines.push_back(TruncateToWidth("+" + std::string(44 + caption.size(), '-'), width));
    return lines;
}

bool TermTakesEscapes(const char* term) {
    return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

int ShownReplyWaitSeconds(std::chrono::steady_clock::duration waited) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
    return seconds >= 5 ? static_cast<int>(std::min<int64_t>(seconds, INT32_MAX)) : 0;
}

std::string PromptHint(BoxButtons buttons, int columns) {
    // With room left for what is typed; shorter in a narrow terminal, where it would wrap.
    const bool cancel = buttons == BoxButtons::OkCancel;
    for (const char* hint : {cancel ? "  Enter = OK, c then Enter = Cancel > " : "  Enter = OK > ",
                             cancel ? "  OK: Enter, Cancel: c > " : "  OK: Enter > "}) {
        if (DisplayWidth(hint) + 8 < std::max(columns, kMinColumns)) {
            return hint;
        }
    }
    return cancel ? "  Enter or c > " : "  Enter > ";
}

TerminalView::TerminalView(std::ostream& out, bool ansi, int columns, TerminalCodeset* codeset)
    : m_out(out), m_ansi(ansi), m_columns(columns), m_codeset(codeset) {}

std::string TerminalView::Text(std::string_view utf8) const {
    return m_codeset != nullptr && !m_codeset->IsUtf8() ? m_codeset->Convert(utf8)
                                                        : std::string(utf8);
}

TerminalView::Visible TerminalView::VisibleOf(const WindowState& state) const {
    // Drawn in place, the wait counts every second; as lines, at 5 s and every 10 s after.
    int wait = state.replyWaitSeconds;
    if (!m_ansi && wait > 0) {
        wait = wait < 10 ? 5 : wait / 10 * 10;
    }
    return Visible{state.status, state.closeEnabled, FilledCells(state.all, kBarCells),
                   FilledCells(state.data, kBarCells), wait};
}

void TerminalView::Show(const WindowState& state) {
    if (m_shown) {
        return;
    }
    m_state = state;
    m_visible = VisibleOf(state);
    if (m_ansi) {
        EraseBottom();
        m_shown = true;
        DrawBottom();
    } else {
        m_shown = true;
        m_out << kWindowTitle << '\n';
        if (!state.status.empty()) {
            m_out << "Status: " << Text(state.status) << '\n';
        }
    }
    Flush();
}

void TerminalView::Hide() {
    if (!m_shown) {
        return;
    }
    // The last picture of the window stays on the screen.
    m_shown = false;
    m_rowsAbove = 0;
    if (!m_ansi) {
        m_out << "Window closed.\n";
    }
    Flush();
}

void TerminalView::Update(const WindowState& state) {
    const Visible before = m_visible;
    m_state = state;
    m_visible = VisibleOf(state);
    if (!m_shown || m_visible == before) {
        return;
    }
    if (m_ansi) {
        RedrawInPlace();
    } else {
        const bool promptPending = !m_boxes.empty() && m_boxes.back().withPrompt;
        if (promptPending) {
            m_out << '\n';
        }
        PrintChanges(before, state);
        if (promptPending) {
            m_out << m_boxes.back().hint;
        }
    }
    Flush();
}

void TerminalView::PrintChanges(const Visible& before, const WindowState& state) {
    if (m_visible.status != before.status) {
        m_out << "Status: " << Text(state.status) << '\n';
    }
    if (m_visible.closeEnabled != before.closeEnabled) {
        m_out << "Close: " << (state.closeEnabled ? "enabled" : "disabled") << '\n';
    }
    if (m_visible.allCells != before.allCells) {
        m_out << "All: " << Percent(state.all) << "%\n";
    }
    if (m_visible.dataCells != before.dataCells) {
        m_out << "Data: " << Percent(state.data) << "%\n";
    }
    if (m_visible.waitSeconds != before.waitSeconds && m_visible.waitSeconds != 0) {
        m_out << "Waiting for a reply: " << m_visible.waitSeconds << " s\n";
    }
}

void TerminalView::OpenBox(const std::string& caption, const std::string& text, BoxIcon icon,
                           BoxButtons buttons, bool withPrompt) {
    if (m_ansi) {
        EraseBottom();
    } else if (!m_boxes.empty() && m_boxes.back().withPrompt) {
        m_out << '\n';
    }
    for (const std::string& line : RenderBox(caption, text, icon, m_columns)) {
        m_out << Text(line) << '\n';
    }
    m_boxes.push_back(OpenedBox{withPrompt, PromptHint(buttons, m_columns)});
    if (m_ansi) {
        DrawBottom();
    } else if (withPrompt) {
        m_out << m_boxes.back().hint;
    }
    Flush();
}

void TerminalView::CloseBox(int answer, bool echoedLine) {
    if (m_boxes.empty()) {
        return;
    }
    const bool hadPrompt = m_boxes.back().withPrompt;
    if (hadPrompt && echoedLine) {
        ++m_rowsAbove;
    }
    if (m_ansi) {
        EraseBottom();
    } else if (hadPrompt && !echoedLine) {
        m_out << '\n';
    }
    m_boxes.pop_back();
    m_out << "  -> " << (answer == kIdCancel ? "Cancel" : "OK") << '\n';
    if (m_ansi) {
        DrawBottom();
    } else if (!m_boxes.empty() && m_boxes.back().withPrompt) {
        m_out << m_boxes.back().hint;
    }
    Flush();
}

void TerminalView::Notice(const std::string& text) {
    const bool promptPending = !m_boxes.empty() && m_boxes.back().withPrompt;
    if (m_ansi) {
        EraseBottom();
    } else if (promptPending) {
        m_out << '\n';
    }
    m_out << Text(text) << '\n';
    if (m_ansi) {
        DrawBottom();
    } else if (promptPending) {
        m_out << m_boxes.back().hint;
    }
    Flush();
}

void TerminalView::EraseBottom() {
    if (m_rowsAbove > 0) {
        m_out << "\x1b[" << m_rowsAbove << 'A';
    }
    m_out << "\r\x1b[J";
    m_rowsAbove = 0;
}

void TerminalView::DrawBottom() {
    if (m_shown) {
        const std::vector<std::string> lines = RenderWindow(m_state, m_columns);
        for (const std::string& line : lines) {
            m_out << Text(line) << '\n';
        }
        m_rowsAbove = static_cast<int>(lines.size());
    }
    if (!m_boxes.empty() && m_boxes.back().withPrompt) {
        m_out << m_boxes.back().hint;
    }
}

void TerminalView::RedrawInPlace() {
    // Saving the cursor keeps what the user has typed at a prompt below the window.
    m_out << "\x1b"
             "7";
    if (m_rowsAbove > 0) {
        m_out << "\x1b[" << m_rowsAbove << 'A';
    }
    m_out << '\r';
    for (const std::string& line : RenderWindow(m_state, m_columns)) {
        m_out << "\x1b[2K" << Text(line) << '\n';
    }
    m_out << "\x1b"
             "8";
}

} // namespace qvz
