/*
 * Moves MIDI bytes over one file descriptor in one direction. OpenFdStream opens the path, sets up
 * a terminal and hands the descriptor to an FdStream, which closes it when destroyed. Each read or
 * write is a single system call whose outcome becomes a RawIo; WouldBlock tells the caller to poll
 * with PollFds before trying again. PathIdentity lets callers notice that a path has come to stand
 * for another device.
 */
#include "midi/rawmidi/FdStream.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace qvz {

namespace {

bool DeviceGone(int error) {
    return error == EIO || error == ENODEV || error == ENXIO || error == EPIPE;
}

RawIo FromErrno(int error) {
    // EINTR joins the would-block case: the call moved nothing and can simply be repeated.
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
        return {RawIo::Status::WouldBlock, 0, error};
    }
    return {DeviceGone(error) ? RawIo::Status::Gone : RawIo::Status::Failed, 0, error};
}

class FdStream final : public IRawStream {
public:
    FdStream(int fd, RawDirection direction) : m_fd(fd), m_direction(direction) {}
    ~FdStream() override { ::close(m_fd); }
    FdStream(const FdStream&) = delete;
    FdStream& operator=(const FdStream&) = delete;

    std::vector<pollfd> PollFds() override {
        return {pollfd{m_fd, static_cast<short>(m_direction == RawDirection::In ? POLLIN : POLLOUT),
                       0}};
    }
    short Revents(std::vector<pollfd>& fds) override { return fds.empty() ? 0 : fds[0].revents; }

    RawIo Read(uint8_t* buffer, size_t capacity) override {
        const ssize_t n = ::read(m_fd, buffer, capacity);
        if (n > 0) {
            return {RawIo::Status::Done, static_cast<size_t>(n), 0};
        }
        // A terminal whose other end has closed reads as its end.
        return n == 0 ? RawIo{RawIo::Status::Gone, 0, 0} : FromErrno(errno);
    }

    RawIo Write(const uint8_t* bytes, size_t length) override {
        const ssize_t n = ::write(m_fd, bytes, length);
        return n >= 0 ? RawIo{RawIo::Status::Done, static_cast<size_t>(n), 0} : FromErrno(errno);
    }

private:
    int m_fd;
    RawDirection m_direction;
};

} // namespace

std::unique_ptr<IRawStream> OpenFdStream(const std::filesystem::path& path, RawDirection direction,
                                         RawOpenError& error) {
    const int access = direction == RawDirection::In ? O_RDONLY : O_WRONLY;
    // O_NOCTTY keeps a terminal from becoming the process's controlling one, and O_CLOEXEC keeps
    // the descriptor out of programs started later.
    const int fd = ::open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error.error = errno;
        error.text = std::string(std::strerror(errno)) + ": " + path.string();
        return nullptr;
    }
    if (::isatty(fd) == 1) {
        termios mode{};
        if (::tcgetattr(fd, &mode) == 0) {
            ::cfmakeraw(&mode);
            ::tcsetattr(fd, TCSANOW, &mode);
        }
        // Only an input open flushes: an output open on the same terminal must not drop bytes that
        // the input side has yet to read.
        if (direction == RawDirection::In) {
            ::tcflush(fd, TCIFLUSH);
        }
    }
    return std::make_unique<FdStream>(fd, direction);
}

std::string PathIdentity(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    // st_rdev adds the number of the device behind a special file, as a new node may reuse an old
    // inode number.
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
           std::to_string(info.st_rdev);
}

} // namespace qvz
