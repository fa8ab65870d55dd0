#pragma once

namespace qvz {

// SIGTERM, SIGHUP and SIGINT held off for an orderly end: while this object lives, each only
// writes to a pipe and is remembered. The terminal host polls the pipe
// (TerminalHostConfig::stopFd) and closes its window; the program then ends in its own time,
// its temporary files removed, with the status the signal would have given it (128 and the
// signal's number). While a window is open the terminal host takes SIGINT over (Ctrl-C, its
// InterruptPipe) and gives it back after. One at a time in a process.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // -1 when the signals could not be taken (another StopSignals holds them).
    int ReadFd() const { return m_installed ? m_read : -1; }
    // The first stopping signal that came, 0 while none has.
    int Received() const;

private:
    int m_read = -1;
    int m_write = -1;
    bool m_installed = false;
};

} // namespace qvz
