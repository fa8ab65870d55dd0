/*
 * Runs a shell command as a child process and exchanges text lines with it over one socket that
 * serves as both its standard input and output. A successful Start sets the descriptor and the
 * process id, which the other calls test before they do anything. WriteLine and ReadLine block the
 * caller, and ReadLine keeps bytes past the first line end in the line reader for later calls.
 * Quit, which the destructor also calls, ends the conversation, reaps the child and resets both
 * values.
 */
#include "testing/peer/PeerProcess.h"

#include <cerrno>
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

constexpr int kQuitGraceMs = 5000;

// Reads errno, so it has to be called before another system call can overwrite it.
std::string SystemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

PeerProcess::~PeerProcess() {
    Quit();
}

bool PeerProcess::Start(const std::string& command, std::string& error) {
    // A socket pair rather than pipes: writing to a peer that has gone fails with an error
    // instead of raising SIGPIPE in the harness.
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        error = SystemError("socketpair");
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The same socket end becomes the child's input and output. The copies made by dup2 do not
    // inherit close-on-exec, so they survive into the shell while the original descriptors close.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
    // The parent's copy of the child's end is closed on success and failure alike: while it stayed
    // open, recv would never see end of file and ReadLine could not tell that the peer had exited.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        // posix_spawn returns its error code instead of setting errno, which SystemError reads.
        errno = rc;
        error = SystemError("cannot start the peer");
        ::close(fds[0]);
        return false;
    }
    m_fd = fds[0];
    m_pid = pid;
    return true;
}

bool PeerProcess::WriteLine(const std::string& line, std::string& error) {
    if (m_fd < 0) {
        error = "the peer is not running";
        return false;
    }
    const std::string data = line + "\n";
    size_t done = 0;
    // send may take just part of the data, so the loop goes on from the first byte not yet sent.
    while (done < data.size()) {
        const ssize_t n = ::send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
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

bool PeerProcess::ReadLine(std::string& line, std::string& error) {
    if (m_fd < 0) {
        error = "the peer is not running";
        return false;
    }
    for (;;) {
        // Lines already buffered are handed out before the socket is waited on: one recv may have
        // brought several.
        if (m_reader.Next(line)) {
            return true;
        }
        if (m_reader.Bad()) {
            error = "the peer sent an over-long line";
            return false;
        }
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kLineTimeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            error = "the peer sent nothing for " + std::to_string(kLineTimeoutMs / 1000) + " s";
            return false;
        }
        char buffer[4096];
        // When poll itself failed, recv is skipped so that errno still holds poll's reason for the
        // message below.
        const ssize_t n = ready < 0 ? -1 : ::recv(m_fd, buffer, sizeof buffer, 0);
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

void PeerProcess::Quit() {
    if (m_pid < 0) {
        return;
    }
    if (m_fd >= 0) {
        std::string ignored;
        WriteLine("QUIT", ignored);
        ::shutdown(m_fd, SHUT_WR);
        // The peer's end closes when it exits; whatever it still writes is dropped.
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, kQuitGraceMs) <= 0) {
                break;
            }
            char buffer[4096];
            if (::recv(m_fd, buffer, sizeof buffer, 0) <= 0) {
                break;
            }
        }
        ::close(m_fd);
        m_fd = -1;
    }
    int status = 0;
    // waitpid gives 0 while the child still runs; its id or an error ends the loop. With 10 ms
    // steps the kill comes after 500 sleeps, about 5 s, and the blocking waitpid after it leaves
    // no zombie.
    for (int waitedMs = 0; ::waitpid(m_pid, &status, WNOHANG) == 0; waitedMs += 10) {
        if (waitedMs >= kQuitGraceMs) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        ::poll(nullptr, 0, 10);
    }
    m_pid = -1;
}

} // namespace qvz
