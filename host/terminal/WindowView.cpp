#include "host/terminal/WindowView.h"

#include "host/WindowIds.h"

#include <algorithm>

namespace qvz {

namespace {

// Decodes one UTF-8 character at `i`, advancing `i`; malformed bytes count as one character.
char32_t NextChar(std::string_view text, size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (extra == 0 || i + extra >= text.size()) {
        ++i;
        return lead;
    }
    char32_t value = lead & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return lead;
        }
        value = (value << 6) | (next & 0x3F);
    }
    i += extra + 1;
    return value;
}

int CharWidth(char32_t c) {
    if (c < 0x20 || c == 0x7F) {
        return 0;
    }
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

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

std::string BarLine(const char* label, const BarState& bar) {
    const int filled = FilledCells(bar, kBarCells);
    std::string line = label;
    line.resize(7, ' ');
    line += '[';
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(kBarCells - filled), '.');
    line += ']';
    return line;
}

std::string LabelLine() {
    // "0" under the bar's first cell edge, "100%" ending under its last.
    std::string line(7, ' ');
    line += '0';
    line.append(static_cast<size_t>(kBarCells + 2 - 1 - 4), ' ');
    line += "100%";
    return line;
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

int DisplayWidth(std::string_view utf8) {
    int width = 0;
    for (size_t i = 0; i < utf8.size();) {
        width += CharWidth(NextChar(utf8, i));
    }
    return width;
}

std::string TruncateToWidth(std::string_view utf8, int columns) {
    int width = 0;
    size_t end = 0;
    for (size_t i = 0; i < utf8.size();) {
        const size_t start = i;
        const int w = CharWidth(NextChar(utf8, i));
        if (width + w > columns) {
            return std::string(utf8.substr(0, start));
        }
        width += w;
        end = i;
    }
    return std::string(utf8.substr(0, end));
}

std::vector<std::string> RenderWindow(const WindowState& state, int columns) {
    std::string close(kBarCells + 9 - 9, ' ');
    close += state.closeEnabled ? "[ Close ] <- Enter" : "[ Close ] (disabled)";
    std::vector<std::string> lines = {
        kWindowTitle, BarLine("  All", state.all), LabelLine(), BarLine("  Data", state.data),
        LabelLine(),  "  " + state.status,         close,
    };
    // A line that wraps would shift every row of the redraw.
    for (std::string& line : lines) {
        line = TruncateToWidth(line, std::max(columns - 1, 1));
    }
    return lines;
}

std::vector<std::string> RenderBox(const std::string& caption, const std::string& text,
                                   BoxIcon icon) {
    std::vector<std::string> lines;
    lines.push_back("+-- " + caption + " " + std::string(40, '-'));
    std::string current;
    bool first = true;
    auto finish = [&] {
        lines.push_back(std::string("| ") + (first ? IconMark(icon) : "   ") + " " + current);
        current.clear();
        first = false;
    };
    for (char c : text) {
        if (c == '\n') {
            finish();
        } else if (c != '\r') {
            current += c;
        }
    }
    finish();
    lines.push_back("+" + std::string(44 + caption.size(), '-'));
    return lines;
}

std::string PromptHint(BoxButtons buttons) {
    return buttons == BoxButtons::OkCancel ? "  Enter = OK, c then Enter = Cancel > "
                                           : "  Enter = OK > ";
}

TerminalView::TerminalView(std::ostream& out, bool ansi, int columns)
    : m_out(out), m_ansi(ansi), m_columns(columns) {}

TerminalView::Visible TerminalView::VisibleOf(const WindowState& state) {
    return Visible{state.status, state.closeEnabled, FilledCells(state.all, kBarCells),
                   FilledCells(state.data, kBarCells)};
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
            m_out << "Status: " << state.status << '\n';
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
        m_out << "Status: " << state.status << '\n';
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
}

void TerminalView::OpenBox(const std::string& caption, const std::string& text, BoxIcon icon,
                           BoxButtons buttons, bool withPrompt) {
    if (m_ansi) {
        EraseBottom();
    } else if (!m_boxes.empty() && m_boxes.back().withPrompt) {
        m_out << '\n';
    }
    for (const std::string& line : RenderBox(caption, text, icon)) {
        m_out << line << '\n';
    }
    m_boxes.push_back(OpenedBox{withPrompt, PromptHint(buttons)});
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
    m_out << text << '\n';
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
            m_out << line << '\n';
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
        m_out << "\x1b[2K" << line << '\n';
    }
    m_out << "\x1b"
             "8";
}

} // namespace qvz
