/*
 * Turns SIGINT into bytes in a pipe, so that ordinary code can notice and count interrupts outside
 * the signal handler. Install claims the process-wide slot and sets the handler, which writes one
 * byte per call; Take empties the pipe and returns the count; Uninstall puts the former handler
 * back. One InterruptPipe can be installed at a time.
 */
#include "host/terminal/InterruptPipe.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qvz {

namespace {

std::atomic<int> g_interruptFd{-1};
struct sigaction g_previous {};

extern "C" void OnInterrupt(int) {
    // write may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const int fd = g_interruptFd.load();
    if (fd >= 0) {
        const char byte = 1;
        // The pipe does not block, so when it is full the byte is dropped and the handler still
        // returns.
        const ssize_t written = write(fd, &byte, 1);
        (void)written;
    }
    errno = savedErrno;
}

static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

} // namespace

InterruptPipe::InterruptPipe() {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        m_read = fds[0];
        m_write = fds[1];
    }
}

InterruptPipe::~InterruptPipe() {
    Uninstall();
    if (m_read >= 0) {
        close(m_read);
    }
    if (m_write >= 0) {
        close(m_write);
    }
}

bool InterruptPipe::Install() {
    if (m_installed) {
        return true;
    }
    int expected = -1;
    // Claims the slot only while it holds -1; a failed pipe2 or another installed object gives
    // false and leaves the signal's handling alone.
    if (m_write < 0 || !g_interruptFd.compare_exchange_strong(expected, m_write)) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &g_previous);
    m_installed = true;
    return true;
}

void InterruptPipe::Uninstall() {
    if (!m_installed) {
        return;
    }
    // The handler goes first, then the slot; the destructor closes the pipe only after both, so
    // that the handler does not write to a closed or reused descriptor.
    sigaction(SIGINT, &g_previous, nullptr);
    g_interruptFd.store(-1);
    m_installed = false;
}

int InterruptPipe::Take() {
    int count = 0;
    char buffer[64];
    ssize_t n = 0;
    // Ends when the empty non-blocking pipe makes read return -1; without O_NONBLOCK this would
    // wait for the next interrupt.
    while (m_read >= 0 && (n = read(m_read, buffer, sizeof buffer)) > 0) {
        count += static_cast<int>(n);
    }
    return count;
}

} // namespace qvz
