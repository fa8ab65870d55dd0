#pragma once

namespace qvz {

// Ctrl-C as a message: while installed, SIGINT only writes a byte to a pipe, which the message
// loop polls. One pipe at a time may be installed in a process.
class InterruptPipe {
public:
    InterruptPipe();
    ~InterruptPipe();
    InterruptPipe(const InterruptPipe&) = delete;
    InterruptPipe& operator=(const InterruptPipe&) = delete;

    // False when another pipe holds the signal; SIGINT then keeps its present action.
    bool Install();
    void Uninstall();
    int ReadFd() const { return m_read; }
    // How many interrupts arrived since the last call.
    int Take();

private:
    int m_read = -1;
    int m_write = -1;
    bool m_installed = false;
};

} // namespace qvz
