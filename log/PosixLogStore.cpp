/*
 * Opens the log file on POSIX systems and gives LogFile timed locking, positioned reads and
 * writes, and live marks. OpenPosixLogStore checks the folder, looks at the name, opens it
 * relative to the folder's descriptor and checks the result again before a store is made. That
 * store works through one descriptor with two kinds of lock: flock for appends and drops, and an
 * open-file-description lock for the run's mark. Closing the descriptor releases both.
 */
#include "log/PosixLogStore.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qvz {

namespace {

std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Closes its descriptor on each early return of OpenPosixLogStore, unless Release has handed it on
// and left -1 behind.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

const char* KindOf(mode_t mode) {
    if (S_ISLNK(mode)) {
        return "a link";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    return "no regular file";
}

// Makes the folders of `folder` that are missing, each 0700.
void MakeFolders(const std::filesystem::path& folder) {
    std::filesystem::path at;
    for (const std::filesystem::path& part : folder) {
        at /= part;
        // For /a/b this tries /, /a and /a/b in turn. EEXIST only says the name is taken; if it is
        // no folder, the later O_DIRECTORY open fails.
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) {
            return; // the open that follows says why
        }
    }
}

class PosixLogStore final : public ILogStore {
public:
    PosixLogStore(int fd, int lockWaitMs) : m_fd(fd), m_lockWaitMs(lockWaitMs) {}
    ~PosixLogStore() override { ::close(m_fd); }
    PosixLogStore(const PosixLogStore&) = delete;
    PosixLogStore& operator=(const PosixLogStore&) = delete;

    bool Lock() override {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(m_lockWaitMs);
        for (;;) {
            // Polled with LOCK_NB, because a plain flock has no time limit. The deadline is tested
            // after the attempt, so a wait of 0 still tries once.
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                return true;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                return false;
            }
            if (std::chrono::steady_clock::now() >= until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void Unlock() override { ::flock(m_fd, LOCK_UN); }

    bool Size(uint64_t& bytes) override {
        struct stat info {};
        if (::fstat(m_fd, &info) != 0) {
            return false;
        }
        bytes = static_cast<uint64_t>(info.st_size);
        return true;
    }
    bool ReadAt(uint64_t offset, char* dst, size_t length) override {
        return Transfer(offset, dst, length, false);
    }
    bool WriteAt(uint64_t offset, const char* src, size_t length) override {
        return Transfer(offset, const_cast<char*>(src), length, true);
    }
    bool Truncate(uint64_t bytes) override {
        return ::ftruncate(m_fd, static_cast<off_t>(bytes)) == 0;
    }

    bool MarkLive(uint32_t tag) override {
        // A shared lock lets two runs that drew the same tag both hold the mark; it needs a
        // descriptor open for reading.
        struct flock mark = Mark(tag, F_RDLCK);
        return ::fcntl(m_fd, F_OFD_SETLK, &mark) == 0;
    }
    bool IsLive(uint32_t tag) override {
        // Asks whether a write lock could be placed, without taking it; a read probe would not
        // conflict with the shared mark. Locks of one open file description do not conflict with
        // each other, so a store does not see its own mark, and KeepRuns has to be given ownTag.
        struct flock probe = Mark(tag, F_WRLCK);
        return ::fcntl(m_fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    }

private:
    static struct flock Mark(uint32_t tag, short type) {
        // Zeroed because open-file-description locks require l_pid to be 0. Tag 31 locks the one
        // byte at 1,099,511,627,807; a lock may lie past the file's end, so truncation does not
        // touch it.
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = static_cast<off_t>(kLogLiveMarkBase + tag);
        lock.l_len = 1;
        return lock;
    }
    bool Transfer(uint64_t offset, char* data, size_t length, bool write) {
        size_t done = 0;
        while (done < length) {
            const off_t at = static_cast<off_t>(offset + done);
            const ssize_t n = write ? ::pwrite(m_fd, data + done, length - done, at)
                                    : ::pread(m_fd, data + done, length - done, at);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // Zero on a read means the end of the file. A short count goes on where it stopped:
            // 600 of 1,000 bytes done leaves 400 to move at offset + 600.
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

    int m_fd;
    int m_lockWaitMs;
};

} // namespace

std::string SharedFolderProblem(const std::filesystem::path& folder, int dirFd, uid_t owner) {
    struct stat link {};
    // lstat sees the link itself, which dirFd, already past it, cannot show.
    if (::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && link.st_uid != owner &&
        link.st_uid != ::geteuid() && link.st_uid != 0) {
        return "is in a folder that is another user's link (" + folder.string() + ")";
    }
    struct stat info {};
    if (::fstat(dirFd, &info) != 0) {
        return Errno("cannot be opened: its folder " + folder.string());
    }
    if (info.st_uid != owner && info.st_uid != ::geteuid() && info.st_uid != 0) {
        return "is in a folder of another user's (" + folder.string() + ")";
    }
    // Mode 0777 is refused and 1777 passes: the sticky bit keeps users from renaming or removing
    // each other's files.
    if ((info.st_mode & S_IWOTH) != 0 && (info.st_mode & S_ISVTX) == 0) {
        return "is in a folder every user can write (" + folder.string() + ")";
    }
    return {};
}

std::unique_ptr<ILogStore> OpenPosixLogStore(const std::filesystem::path& path,
                                             std::string& problem, const PosixLogOptions& options) {
    const uid_t owner = options.ownerUid == static_cast<uid_t>(-1) ? ::geteuid() : options.ownerUid;
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") {
        problem = "names no file";
        return nullptr;
    }
    MakeFolders(folder);
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0) {
        problem = Errno("cannot be opened: its folder " + folder.string());
        return nullptr;
    }
    // The assignment also empties the caller's string when the folder passes; the test before the
    // store is made relies on that.
    if (problem = SharedFolderProblem(folder, dir.Get(), owner); !problem.empty()) {
        return nullptr;
    }
    // Looked at before it is opened: opening a FIFO or a device can block or act.
    struct stat before {};
    const bool existed = ::fstatat(dir.Get(), name.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0;
    if (existed && !S_ISREG(before.st_mode)) {
        problem = std::string("is ") + KindOf(before.st_mode) + ", not a regular file";
        return nullptr;
    }
    // O_NOFOLLOW makes a link fail with ELOOP, and without O_TRUNC the lines of earlier runs stay.
    // O_APPEND must stay out: on Linux it makes pwrite ignore its offset, and DropOldRuns writes
    // at 0.
    Fd fd(::openat(dir.Get(), name.c_str(),
                   O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (fd.Get() < 0) {
        problem = errno == ELOOP ? std::string("is a link, not a regular file")
                                 : Errno("cannot be opened");
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        problem = Errno("cannot be opened");
        return nullptr;
    }
    // Tested again on the descriptor, since the name may have come to mean another file after the
    // first look; device and inode number together tell the two apart.
    if (!S_ISREG(info.st_mode)) {
        problem = std::string("is ") + KindOf(info.st_mode) + ", not a regular file";
    } else if (info.st_uid != owner) {
        problem = "belongs to another user";
    } else if (info.st_nlink != 1) {
        problem = "has other names (hard links)";
    } else if (existed && (info.st_dev != before.st_dev || info.st_ino != before.st_ino)) {
        problem = "was replaced while it was opened";
    }
    if (!problem.empty()) {
        return nullptr;
    }
    // From here the store owns the descriptor and closes it.
    return std::make_unique<PosixLogStore>(fd.Release(), options.lockWaitMs);
}

} // namespace qvz
