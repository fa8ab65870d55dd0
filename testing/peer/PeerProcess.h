#pragma once

#include "testing/peer/BridgeLines.h"

#include <string>
#include <sys/types.h>

namespace qvz {

// Another process spoken to in lines over its standard input and output: started through the
// shell, so that the command may carry arguments and redirections.
class PeerProcess {
public:
    // Longest wait for one line from the peer before it counts as failed (real time; a peer's
    // speed never changes what the run does, only a hung peer meets it).
    static constexpr int kLineTimeoutMs = 60000;
    static constexpr size_t kMaxLineBytes = 1 << 20;

    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Start(const std::string& command, std::string& error);
    bool WriteLine(const std::string& line, std::string& error);
    // One line without its line end; false when the peer has exited, closed its output, sent
    // an over-long line or stayed silent past the timeout.
    bool ReadLine(std::string& line, std::string& error);
    // Sends QUIT and waits for the peer to exit; it is killed if it does not.
    void Quit();

private:
    int m_fd = -1;
    pid_t m_pid = -1;
    LineReader m_reader{kMaxLineBytes};
};

} // namespace qvz
