#include "host/terminal/PromptInput.h"

#include "host/WindowIds.h"

#include <cerrno>
#include <unistd.h>

namespace qvz {

int AnswerFor(std::string_view line, BoxButtons buttons) {
    const size_t first = line.find_first_not_of(" \t\r");
    const size_t last = line.find_last_not_of(" \t\r");
    const std::string_view word =
        first == std::string_view::npos ? std::string_view() : line.substr(first, last - first + 1);
    if (buttons == BoxButtons::OkCancel && (word == "c" || word == "C")) {
        return kIdCancel;
    }
    return kIdOk;
}

void LineInput::ReadAvailable() {
    if (m_ended) {
        return;
    }
    char chunk[1024];
    const ssize_t got = read(m_fd, chunk, sizeof chunk);
    if (got < 0) {
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            m_ended = true;
        }
        return;
    }
    if (got == 0) {
        m_ended = true;
        return;
    }
    for (ssize_t i = 0; i < got; ++i) {
        const char c = chunk[i];
        if (c == '\n') {
            m_skippingRest = false;
            m_lineBytes = 0;
            m_buffer += c;
            continue;
        }
        if (m_skippingRest) {
            continue;
        }
        if (m_lineBytes >= kMaxLineBytes) {
            m_skippingRest = true;
            continue;
        }
        ++m_lineBytes;
        m_buffer += c;
    }
}

bool LineInput::HasLine() const {
    return m_buffer.find('\n') != std::string::npos || (m_ended && !m_buffer.empty());
}

std::optional<std::string> LineInput::TakeLine() {
    const size_t end = m_buffer.find('\n');
    if (end == std::string::npos) {
        if (!m_ended || m_buffer.empty()) {
            return std::nullopt;
        }
        std::string rest = std::move(m_buffer);
        m_buffer.clear();
        m_lineBytes = 0;
        return rest;
    }
    std::string line = m_buffer.substr(0, end);
    m_buffer.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

void LineInput::Discard(bool reopen) {
    m_buffer.clear();
    m_lineBytes = 0;
    m_skippingRest = false;
    if (reopen) {
        m_ended = false;
    }
}

void TerminalEcho::Begin(int fd) {
    End();
    if (isatty(fd) == 0 || tcgetattr(fd, &m_saved) != 0) {
        return;
    }
    m_fd = fd;
    SetEcho(false);
}

void TerminalEcho::SetEcho(bool on) {
    if (m_fd < 0) {
        return;
    }
    termios mode = m_saved;
    if (!on) {
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    }
    tcsetattr(m_fd, TCSANOW, &mode);
}

void TerminalEcho::DiscardTyped() {
    if (m_fd >= 0) {
        tcflush(m_fd, TCIFLUSH);
    }
}

void TerminalEcho::End() {
    if (m_fd < 0) {
        return;
    }
    tcsetattr(m_fd, TCSANOW, &m_saved);
    m_fd = -1;
}

} // namespace qvz
