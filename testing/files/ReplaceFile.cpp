#include "testing/files/ReplaceFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvz {

namespace {
constexpr size_t kBufferBytes = 1 << 16;
} // namespace

bool ReplaceFile(const std::filesystem::path& path, std::string_view bytes, std::string& error) {
    ReplacingFile file(path);
    if (!file.Open()) {
        error = file.Error();
        return false;
    }
    file.Write(bytes);
    if (!file.Commit()) {
        error = file.Error();
        return false;
    }
    return true;
}

ReplacingFile::ReplacingFile(std::filesystem::path path) : m_path(std::move(path)) {}

ReplacingFile::~ReplacingFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
    }
}

void ReplacingFile::Fail(const std::string& what, int error) {
    if (!m_failed) {
        m_failed = true;
        m_error = what + ": " + std::strerror(error);
    }
}

bool ReplacingFile::Open() {
    const std::filesystem::path folder = m_path.has_parent_path() ? m_path.parent_path() : ".";
    std::string temporary = (folder / ("." + m_path.filename().string() + ".XXXXXX")).string();
    m_fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (m_fd < 0) {
        Fail("cannot write into " + folder.string(), errno);
        return false;
    }
    m_temporary = temporary;
    // mkostemp makes the file for its owner alone; it gets what a new file would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(m_fd, 0666 & ~mask) != 0) {
        Fail("cannot write " + m_path.string(), errno);
    }
    return !m_failed;
}

bool ReplacingFile::Flush() {
    for (size_t done = 0; !m_failed && done < m_buffer.size();) {
        const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            Fail("cannot write " + m_path.string(), n < 0 ? errno : ENOSPC);
            break;
        }
        done += static_cast<size_t>(n);
    }
    m_buffer.clear();
    return !m_failed;
}

void ReplacingFile::Write(std::string_view bytes) {
    if (m_fd < 0 || m_failed) {
        return;
    }
    m_buffer.append(bytes);
    if (m_buffer.size() >= kBufferBytes) {
        Flush();
    }
}

bool ReplacingFile::Commit() {
    if (m_fd < 0) {
        return false;
    }
    Flush();
    if (::close(m_fd) != 0) {
        Fail("cannot write " + m_path.string(), errno);
    }
    m_fd = -1;
    if (!m_failed && ::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        Fail("cannot write " + m_path.string(), errno);
    }
    if (!m_failed) {
        m_temporary.clear(); // it is the file now
    }
    return !m_failed;
}

} // namespace qvz
