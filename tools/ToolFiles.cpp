/*
 * Reads a whole file under a size bound and writes one by replacement, with each failure thrown as
 * std::runtime_error. ReadToolFile opens first and then asks the open descriptor for type and
 * size, so its checks concern the very file it reads. ReplaceFile adapts the function of the same
 * name that reports through a bool and a string.
 */
#include "tools/ToolFiles.h"

#include "testing/files/ReplaceFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qvz {

namespace {

[[noreturn]] void Fail(const std::string& what, int error) {
    throw std::runtime_error(what + ": " + std::strerror(error));
}

// Owns one file descriptor and closes it on every way out, a throw included; -1 stands for none.
// Copying is deleted because two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

} // namespace

std::vector<uint8_t> ReadToolFile(const std::string& path, uint64_t maxBytes) {
    // O_NOCTTY keeps a terminal device named as the path from becoming the controlling terminal.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0) {
        Fail("cannot open " + path, errno);
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        Fail("cannot read " + path, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        throw std::runtime_error(path + " is a folder, not a file");
    }
    const bool regular = S_ISREG(info.st_mode);
    const std::string tooLarge =
        path + " is larger than " + std::to_string(maxBytes) + " bytes: not read";
    // Exactly `maxBytes` is still accepted. Only a regular file's st_size is used, as a pipe's
    // says nothing of what will come.
    if (regular && static_cast<uint64_t>(info.st_size) > maxBytes) {
        throw std::runtime_error(tooLarge);
    }
    std::vector<uint8_t> bytes;
    if (regular) {
        bytes.reserve(static_cast<size_t>(info.st_size));
    }
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), chunk, sizeof chunk);
        // A signal interrupted the read before any data came; nothing is lost by trying again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            Fail("cannot read " + path, errno);
        }
        if (n == 0) {
            return bytes;
        }
        // Checked before the insert, so `bytes` never grows past the bound. With a bound of 100000
        // and 65536 bytes held, a chunk of 40000 would make 105536 and throws.
        if (bytes.size() + static_cast<size_t>(n) > maxBytes) {
            throw std::runtime_error(tooLarge); // a pipe, or a file that grew meanwhile
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

void ReplaceFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::string error;
    // The third argument selects the overload that returns a bool, so this is no recursion. The
    // string_view borrows `bytes` without copying.
    if (!ReplaceFile(path,
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                     error)) {
        throw std::runtime_error(error);
    }
}

} // namespace qvz
