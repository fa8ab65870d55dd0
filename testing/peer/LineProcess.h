#pragma once

#include "testing/peer/BridgeLines.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

namespace qvz {

// Another process spoken to in lines over its standard input and output: started through the
// shell, so that the command may carry arguments and redirections, in a process group of its
// own, which is ended whole when the peer is done with.
class LineProcess {
public:
    using Clock = std::chrono::steady_clock;

    // Longest wait for one line from the peer, or for it to take one, before it counts as
    // failed (real time; a peer's speed never changes what the run does, only a hung peer
    // meets it).
    static constexpr int kLineTimeoutMs = 60000;
    // How long a peer has to exit after QUIT before its group is killed.
    static constexpr int kQuitGraceMs = 5000;

    explicit LineProcess(int lineTimeoutMs = kLineTimeoutMs) : m_lineTimeoutMs(lineTimeoutMs) {}
    ~LineProcess();
    LineProcess(const LineProcess&) = delete;
    LineProcess& operator=(const LineProcess&) = delete;

    bool Start(const std::string& command, std::string& error);
    // No wait for the peer goes past this moment; `limitSeconds` names it in the error.
    void SetDeadline(Clock::time_point deadline, uint32_t limitSeconds);
    bool WriteLine(const std::string& line, std::string& error);
    // One line without its line end; false when the peer has exited, closed its output, sent
    // an over-long line, or has not finished the line within the line timeout from this call
    // (however slowly its bytes come) or by the deadline.
    bool ReadLine(std::string& line, std::string& error);
    // Sends QUIT and waits for the peer to exit; then its whole process group is killed.
    // Without `graceful` (a peer that broke the protocol) the group is killed at once.
    void Quit(bool graceful = true);

private:
    // Milliseconds to wait for the peer now, or nullopt (with `error`: `silence` and the line
    // timeout, or the run's limit) when the line's or the run's deadline has passed.
    std::optional<int> WaitMs(Clock::time_point lineDeadline, const char* silence,
                              std::string& error) const;
    // One wait for the peer to take or give bytes, within the line and run deadlines.
    // Broken: poll failed, and the transfer that follows reports why.
    enum class PollResult { Ready, Again, Broken, Failed };
    PollResult PollPeer(short events, Clock::time_point lineDeadline, const char* silence,
                        std::string& error) const;

    bool Exited() const;

    int m_lineTimeoutMs;
    int m_fd = -1;
    pid_t m_pid = -1;
    LineReader m_reader;
    std::optional<Clock::time_point> m_deadline;
    uint32_t m_limitSeconds = 0;
};

// Ends the running peers' process groups (and, for a child subreaper, every descendant) when
// this process is stopped by any signal whose default ends it and that has no handler yet
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGUSR1, SIGXCPU, the real-time ones...), which
// then stops it as it would have: a peer in a group of its own no longer gets the terminal's
// Ctrl-C.
void EndPeersOnStopSignals();

} // namespace qvz
