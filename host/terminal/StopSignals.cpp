#include "host/terminal/StopSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qvz {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

std::atomic<int> g_stopFd{-1};
std::atomic<int> g_firstSignal{0};
struct sigaction g_previous[3]{};

static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

extern "C" void OnStopSignal(int signal) {
    const int savedErrno = errno;
    int none = 0;
    g_firstSignal.compare_exchange_strong(none, signal);
    const int fd = g_stopFd.load();
    if (fd >= 0) {
        const char byte = static_cast<char>(signal);
        const ssize_t written = write(fd, &byte, 1);
        (void)written;
    }
    errno = savedErrno;
}

} // namespace

StopSignals::StopSignals() {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        return;
    }
    m_read = fds[0];
    m_write = fds[1];
    int expected = -1;
    if (!g_stopFd.compare_exchange_strong(expected, m_write)) {
        return;
    }
    g_firstSignal.store(0);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < 3; ++i) {
        sigaction(kSignals[i], &action, &g_previous[i]);
    }
    m_installed = true;
}

StopSignals::~StopSignals() {
    if (m_installed) {
        for (size_t i = 0; i < 3; ++i) {
            sigaction(kSignals[i], &g_previous[i], nullptr);
        }
        g_stopFd.store(-1);
    }
    if (m_read >= 0) {
        close(m_read);
    }
    if (m_write >= 0) {
        close(m_write);
    }
}

int StopSignals::Received() const {
    return m_installed ? g_firstSignal.load() : 0;
}

} // namespace qvz
