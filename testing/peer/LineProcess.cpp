#include "testing/peer/LineProcess.h"

#include "testing/peer/Descendants.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qvz {

namespace {

// Process groups of the peers now running, for the stop-signal handler.
std::array<std::atomic<pid_t>, 8> g_peerGroups{};

void RegisterGroup(pid_t group) {
    for (std::atomic<pid_t>& slot : g_peerGroups) {
        pid_t none = 0;
        if (slot.compare_exchange_strong(none, group)) {
            return;
        }
    }
}

void UnregisterGroup(pid_t group) {
    for (std::atomic<pid_t>& slot : g_peerGroups) {
        pid_t mine = group;
        slot.compare_exchange_strong(mine, 0);
    }
}

extern "C" void EndPeersAndStop(int signal) {
    for (std::atomic<pid_t>& slot : g_peerGroups) {
        if (const pid_t group = slot.load(); group > 0) {
            ::kill(-group, SIGKILL);
        }
    }
    if (IsChildSubreaper()) {
        EndDescendants(2000); // what left the peers' groups, too
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Every signal whose default is to end the process, and that a handler may catch.
bool EndsTheProcess(int signal) {
    switch (signal) {
    case SIGCHLD:
    case SIGCONT:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGURG:
    case SIGWINCH:
    case SIGKILL:
        return false;
    default:
        return true;
    }
}

std::string SystemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

int MsUntil(LineProcess::Clock::time_point when) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(when - LineProcess::Clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX));
}

} // namespace

void EndPeersOnStopSignals() {
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        struct sigaction now {};
        // One that is ignored or has a handler already (a sanitizer's) is left as it is.
        if (!EndsTheProcess(signal) || ::sigaction(signal, nullptr, &now) != 0 ||
            now.sa_handler != SIG_DFL || (now.sa_flags & SA_SIGINFO) != 0) {
            continue;
        }
        struct sigaction end {};
        end.sa_handler = EndPeersAndStop;
        sigfillset(&end.sa_mask);
        ::sigaction(signal, &end, nullptr);
    }
}

LineProcess::~LineProcess() {
    Quit();
}

bool LineProcess::Start(const std::string& command, std::string& error) {
    // A socket pair rather than pipes: writing to a peer that has gone fails with an error
    // instead of raising SIGPIPE in the harness.
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        error = SystemError("socketpair");
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // A group of its own, so that whatever the peer starts ends with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes,
                                 const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        errno = rc;
        error = SystemError("cannot start the peer");
        ::close(fds[0]);
        return false;
    }
    m_fd = fds[0];
    m_pid = pid;
    RegisterGroup(pid);
    return true;
}

void LineProcess::SetDeadline(Clock::time_point deadline, uint32_t limitSeconds) {
    m_deadline = deadline;
    m_limitSeconds = limitSeconds;
}

std::optional<int> LineProcess::WaitMs(Clock::time_point lineDeadline, const char* silence,
                                       std::string& error) const {
    if (m_deadline && MsUntil(*m_deadline) == 0) {
        error = "the run passed its real-time limit of " + std::to_string(m_limitSeconds) +
                " s waiting for the peer";
        return std::nullopt;
    }
    const int left = MsUntil(lineDeadline);
    if (left == 0) {
        error =
            silence + (m_lineTimeoutMs % 1000 == 0 ? std::to_string(m_lineTimeoutMs / 1000) + " s"
                                                   : std::to_string(m_lineTimeoutMs) + " ms");
        return std::nullopt;
    }
    return m_deadline ? std::min(left, MsUntil(*m_deadline)) : left;
}

bool LineProcess::WriteLine(const std::string& line, std::string& error) {
    if (m_fd < 0) {
        error = "the peer is not running";
        return false;
    }
    const std::string data = line + "\n";
    const Clock::time_point lineDeadline =
        Clock::now() + std::chrono::milliseconds(m_lineTimeoutMs);
    size_t done = 0;
    while (done < data.size()) {
        // A peer that does not read must not hold the harness: the write waits as a read does.
        const PollResult ready =
            PollPeer(POLLOUT, lineDeadline, "the peer did not take a line within ", error);
        if (ready == PollResult::Again) {
            continue;
        }
        if (ready == PollResult::Failed) {
            return false;
        }
        const ssize_t n =
            ready == PollResult::Broken
                ? -1
                : ::send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (n <= 0) {
            error = SystemError("the peer no longer reads");
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

LineProcess::PollResult LineProcess::PollPeer(short events, Clock::time_point lineDeadline,
                                              const char* silence, std::string& error) const {
    const std::optional<int> waitMs = WaitMs(lineDeadline, silence, error);
    if (!waitMs) {
        return PollResult::Failed;
    }
    pollfd p{m_fd, events, 0};
    const int ready = ::poll(&p, 1, *waitMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) {
        return PollResult::Again; // a deadline, met at the next wait
    }
    return ready < 0 ? PollResult::Broken : PollResult::Ready;
}

bool LineProcess::ReadLine(std::string& line, std::string& error) {
    if (m_fd < 0) {
        error = "the peer is not running";
        return false;
    }
    // The line's whole wait, however slowly its bytes come, from the moment it is asked for.
    const Clock::time_point lineDeadline =
        Clock::now() + std::chrono::milliseconds(m_lineTimeoutMs);
    for (;;) {
        if (m_reader.Next(line)) {
            return true;
        }
        if (m_reader.Bad()) {
            error = "the peer sent a line longer than " + std::to_string(m_reader.MaxLineBytes()) +
                    " bytes";
            return false;
        }
        const PollResult ready =
            PollPeer(POLLIN, lineDeadline,
                     m_reader.HasPartialLine() ? "the peer did not finish a line within "
                                               : "the peer sent no line within ",
                     error);
        if (ready == PollResult::Again) {
            continue;
        }
        if (ready == PollResult::Failed) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = ready == PollResult::Broken ? -1 : ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = n == 0 ? "the peer exited" : SystemError("reading from the peer");
            return false;
        }
        m_reader.Feed(buffer, static_cast<size_t>(n));
    }
}

bool LineProcess::Exited() const {
    // Not reaped, so that its group id is still its own when the group is killed.
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid != 0;
}

void LineProcess::Quit(bool graceful) {
    if (m_pid < 0) {
        return;
    }
    const Clock::time_point graceEnd =
        Clock::now() + std::chrono::milliseconds(graceful ? kQuitGraceMs : 0);
    if (m_fd >= 0 && graceful) {
        m_deadline = std::min(m_deadline.value_or(graceEnd), graceEnd);
        std::string ignored;
        WriteLine("QUIT", ignored);
        ::shutdown(m_fd, SHUT_WR);
        // Whatever the peer still writes is dropped until it exits (or its end closes), for as
        // long as the grace lasts: a child it left holding the socket keeps the end open.
        for (int waitMs = MsUntil(graceEnd); waitMs > 0 && !Exited(); waitMs = MsUntil(graceEnd)) {
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, std::min(waitMs, 10));
            if (ready < 0) {
                break;
            }
            char buffer[4096];
            if (ready > 0 && ::recv(m_fd, buffer, sizeof buffer, 0) <= 0) {
                break;
            }
        }
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    while (MsUntil(graceEnd) > 0 && !Exited()) {
        ::poll(nullptr, 0, 10);
    }
    // Whatever the peer left running (a child holding our standard error, a process that
    // ignored QUIT) ends with it.
    ::kill(-m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    UnregisterGroup(m_pid);
    m_pid = -1;
}

} // namespace qvz
