#pragma once

#include "host/Host.h"
#include "host/terminal/TerminalCodeset.h"
#include "host/terminal/TextWidth.h"

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qvz {

// A progress bar as the control keeps it: the position stays within the range.
struct BarState {
    int32_t lo = 0;
    int32_t hi = 100;
    int32_t step = 10;
    int32_t pos = 0;
};

void SetBarRange(BarState& bar, int32_t lo, int32_t hi);
void SetBarPos(BarState& bar, int32_t pos);
void MoveBarPos(BarState& bar, int32_t delta);
// How many of `cells` the bar fills, rounded down; an empty range fills none.
int FilledCells(const BarState& bar, int cells);

// What the installer window shows.
struct WindowState {
    std::string status;
    bool closeEnabled = false; // the template starts the Close button disabled
    BarState all;
    BarState data;
    // The host's own note beside the status: how long a reply has been awaited, in seconds;
    // 0 shows none.
    int replyWaitSeconds = 0;
};

inline constexpr const char* kWindowTitle = "QVZ Installer Ver. 1.20";
inline constexpr int kBarCells = 40;   // at 50 columns and more; fewer in a narrower terminal
inline constexpr int kMinColumns = 24; // narrower terminals are drawn as if this wide

// The window drawn as lines of text (no line ends), each narrower than `columns` (a line
// that reaches the last column would wrap on some terminals); the bars shrink to fit, and the
// Close line is always there.
std::vector<std::string> RenderWindow(const WindowState& state, int columns);
// A message box as lines, each narrower than `columns`: its caption, icon and the text broken
// at its line ends ("\r\n", or a lone "\n"; carriage returns are dropped) and wrapped.
std::vector<std::string> RenderBox(const std::string& caption, const std::string& text,
                                   BoxIcon icon, int columns = 80);
// What a box that waits for a typed answer prompts with, short enough for `columns`.
std::string PromptHint(BoxButtons buttons, int columns = 80);

// Whether a terminal of this TERM takes escape sequences: set, and not "dumb".
bool TermTakesEscapes(const char* term);
// The seconds shown beside the status for a reply awaited this long: none below 5 s.
int ShownReplyWaitSeconds(std::chrono::steady_clock::duration waited);

// Draws the window and the message boxes on a terminal. With ANSI escapes the window stays at
// the bottom and is redrawn in place, boxes scroll above it into the history, and a box that
// waits for typed input leaves its prompt on the last line. Without them every visible change
// is one plain line, so a log stays readable. Texts are written in `codeset` (null: UTF-8).
// Used by the user-interface thread only.
class TerminalView {
public:
    TerminalView(std::ostream& out, bool ansi, int columns, TerminalCodeset* codeset = nullptr);

    void Show(const WindowState& state);
    void Hide();
    // Draws again only when something visible changed.
    void Update(const WindowState& state);

    void OpenBox(const std::string& caption, const std::string& text, BoxIcon icon,
                 BoxButtons buttons, bool withPrompt);
    // `echoedLine`: the terminal echoed the Enter that answered, one row down.
    void CloseBox(int answer, bool echoedLine);
    // A line of the host's own above the window, as a box's text goes.
    void Notice(const std::string& text);

private:
    struct Visible {
        std::string status;
        bool closeEnabled = false;
        int allCells = 0;
        int dataCells = 0;
        int waitSeconds = 0;
        bool operator==(const Visible&) const = default;
    };
    struct OpenedBox {
        bool withPrompt;
        std::string hint;
    };

    Visible VisibleOf(const WindowState& state) const;
    void PrintChanges(const Visible& before, const WindowState& state);
    // A text of ours or the installer's, in the terminal's codeset.
    std::string Text(std::string_view utf8) const;
    void EraseBottom();
    void DrawBottom();
    void RedrawInPlace();
    void Flush() { m_out.flush(); }

    std::ostream& m_out;
    bool m_ansi;
    int m_columns;
    TerminalCodeset* m_codeset;
    bool m_shown = false;
    WindowState m_state;
    Visible m_visible;
    std::vector<OpenedBox> m_boxes;
    // Rows from the top of the window down to the cursor's row.
    int m_rowsAbove = 0;
};

} // namespace qvz
