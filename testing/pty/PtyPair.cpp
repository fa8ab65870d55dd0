/*
 * Opens a pseudo-terminal pair and owns both of its descriptors. Open readies the master, opens
 * the slave by its path and sets the modes before the object exists, so a failure on the way
 * closes what was opened and returns null. The master is made non-blocking, which its readers and
 * writers must allow for.
 */
#include "testing/pty/PtyPair.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace qvz {

std::unique_ptr<PtyPair> PtyPair::Open(std::string& error) {
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        error = std::string("no pseudo-terminal: ") + std::strerror(errno);
        return nullptr;
    }
    char path[128] = {};
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, path, sizeof path) != 0) {
        // The error text is built before close, which could change errno.
        error = std::string("no pseudo-terminal: ") + std::strerror(errno);
        ::close(master);
        return nullptr;
    }
    const int slave = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        ::close(master);
        return nullptr;
    }
    // Every byte as it is, both ways: no echo, no line editing, no flow control, all 8 bits.
    termios mode{};
    if (::tcgetattr(slave, &mode) == 0) {
        ::cfmakeraw(&mode);
        ::tcsetattr(slave, TCSANOW, &mode);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<PtyPair>(new PtyPair(master, slave, path));
}

PtyPair::~PtyPair() {
    Close();
}

void PtyPair::Close() {
    // Both descriptors are closed together, so the master alone tells whether the pair is open,
    // and the destructor may follow an explicit Close.
    if (m_master >= 0) {
        ::close(m_master);
        ::close(m_slave);
        m_master = -1;
        m_slave = -1;
    }
}

} // namespace qvz
