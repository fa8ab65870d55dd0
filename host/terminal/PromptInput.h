#pragma once

#include "host/Host.h"

#include <optional>
#include <string>
#include <string_view>
#include <termios.h>

namespace qvz {

// The button a typed line presses: "c" (either case, blanks around it ignored) is Cancel when
// the box has one; every other line, and the end of input, is OK.
int AnswerFor(std::string_view line, BoxButtons buttons);

// Lines typed (or piped) to the program, read without ever blocking the message loop: the
// loop polls the descriptor and calls ReadAvailable when it is readable.
class LineInput {
public:
    explicit LineInput(int fd) : m_fd(fd) {}
    int Fd() const { return m_fd; }

    // One read of what is waiting. Lines longer than kMaxLineBytes are cut there.
    void ReadAvailable();
    // The next whole line without its line end; once input has ended, the unfinished rest.
    std::optional<std::string> TakeLine();
    bool HasLine() const;
    // Input has ended and every line was taken.
    bool Exhausted() const { return m_ended && !HasLine(); }
    bool Ended() const { return m_ended; }
    // Drops what was typed but not yet taken. A terminal's end of input (Ctrl-D) ends only
    // the line it answered, so `reopen` forgets it.
    void Discard(bool reopen);

    static constexpr size_t kMaxLineBytes = 4096;

private:
    int m_fd;
    std::string m_buffer;
    bool m_ended = false;
    size_t m_lineBytes = 0;      // of the current line, the one not ended yet, in m_buffer
    bool m_skippingRest = false; // past kMaxLineBytes of the current line
};

// The terminal's echo for the life of a dialog: off while the window runs, so keys typed
// outside a prompt cannot shift the drawing; on while a prompt reads a line. Restores the
// terminal's own settings at the end.
class TerminalEcho {
public:
    ~TerminalEcho() { End(); }
    // No effect when `fd` is not a terminal.
    void Begin(int fd);
    void SetEcho(bool on);
    void DiscardTyped();
    void End();

private:
    int m_fd = -1;
    termios m_saved{};
};

} // namespace qvz
