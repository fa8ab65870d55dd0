#include "host/terminal/HostFiles.h"

#include "host/WildcardMatch.h"
#include "host/terminal/LogLocation.h"
#include "log/PosixLogStore.h"
#include "text/AsciiCase.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvz {

namespace {

std::string SystemErrorText(int error) {
    return std::strerror(error);
}

// Owns the descriptor; closing it also gives up the lock taken when the file was opened. The
// length is the one measured then.
class LockedFile final : public IHostFile {
public:
    LockedFile(int fd, uint64_t length) : m_fd(fd), m_length(length) {}
    ~LockedFile() override { close(m_fd); }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    uint64_t Length() override { return m_length; }

    bool Read(uint8_t* dst, uint32_t count, std::string& errorText) override {
        uint32_t done = 0;
        while (done < count) {
            // read may deliver less than asked, so the loop goes on behind what has arrived: for
            // 10 bytes, a first result of 6 leads to a request for 4 at dst + 6. A signal before
            // any data only repeats the call.
            const ssize_t got = read(m_fd, dst + done, count - done);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                errorText = SystemErrorText(errno);
                return false;
            }
            if (got == 0) {
                errorText = "Reached the end of the file.";
                return false;
            }
            done += static_cast<uint32_t>(got);
        }
        return true;
    }

private:
    int m_fd;
    uint64_t m_length;
};

// Makes one plain file name of a guard name: "My App/1" becomes "My_App_1". Names that differ only
// in replaced characters therefore share a lock file.
std::string GuardFileName(const std::string& name) {
    std::string safe;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        safe += plain ? c : '_';
    }
    // An empty name becomes "guard" and ".x" becomes "guard.x", so the lock file is neither
    // nameless nor hidden.
    if (safe.empty() || safe[0] == '.') {
        safe.insert(0, "guard");
    }
    return safe;
}

} // namespace

std::vector<std::string> ListMatchingFiles(const std::filesystem::path& dir,
                                           std::string_view pattern) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        std::string name = it->path().filename().string();
        if (it->is_regular_file(typeEc) && WildcardMatchNoCase(pattern, name)) {
            names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::unique_ptr<IHostFile> OpenSharedNothing(const std::filesystem::path& dir,
                                             const std::string& name, std::string& errorText) {
    if (name.empty() || name.find('/') != std::string::npos) {
        errorText = SystemErrorText(ENOENT);
        return nullptr;
    }
    std::string resolved;
    for (const std::string& candidate : ListMatchingFiles(dir, "*")) {
        if (candidate == name) {
            resolved = candidate;
            break;
        }
        if (resolved.empty() && EqualIgnoringAsciiCase(candidate, name)) {
            resolved = candidate;
        }
    }
    if (resolved.empty()) {
        errorText = SystemErrorText(ENOENT);
        return nullptr;
    }
    const int fd = open((dir / resolved).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        errorText = SystemErrorText(errno);
        return nullptr;
    }
    struct stat info {};
    const int statError = fstat(fd, &info) != 0 ? errno : (S_ISREG(info.st_mode) ? 0 : EISDIR);
    if (statError != 0) {
        errorText = SystemErrorText(statError);
        close(fd);
        return nullptr;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        errorText = errno == EWOULDBLOCK
                        ? "The process cannot access the file because it is being used by "
                          "another process."
                        : SystemErrorText(errno);
        close(fd);
        return nullptr;
    }
    return std::make_unique<LockedFile>(fd, static_cast<uint64_t>(info.st_size));
}

uint16_t LanguageIdFromLocale(const char* lcAll, const char* lang) {
    // An empty LC_ALL counts as unset: "" with LANG "ja_JP.UTF-8" gives 1041. A set one decides
    // alone, so "C" with the same LANG gives 1033.
    const char* chosen = (lcAll != nullptr && *lcAll != '\0') ? lcAll : lang;
    if (chosen != nullptr && std::strncmp(chosen, "ja", 2) == 0) {
        return 1041;
    }
    return 1033;
}

InstanceGuards::~InstanceGuards() {
    // Closing releases the locks but leaves the files on disk. A leftover file blocks nobody,
    // since the lock counts and not the file's existence.
    for (int fd : m_fds) {
        close(fd);
    }
}

std::filesystem::path GuardFolder(const char* runtimeDir) {
    struct stat info {};
    if (runtimeDir != nullptr && runtimeDir[0] == '/' && ::stat(runtimeDir, &info) == 0 &&
        S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        return runtimeDir;
    }
    return PrivateTempFolder("/tmp");
}

std::filesystem::path InstanceGuards::PathFor(const std::string& name) const {
    const std::filesystem::path folder =
        m_dir.empty() ? GuardFolder(std::getenv("XDG_RUNTIME_DIR")) : m_dir;
    return folder / (GuardFileName(name) + ".lock");
}

InstanceGuards::Result InstanceGuards::Take(const std::string& name) {
    const std::filesystem::path path = PathFor(name);
    const std::filesystem::path folder = path.parent_path();
    const std::string fileName = path.filename().string();
    m_problem.clear();
    const auto untrusted = [&](const std::string& why) {
        m_problem = "the single-instance lock " + path.string() + " " + why;
        return Result::Untrusted;
    };
    ::mkdir(folder.c_str(), 0700); // the user's own folder in /tmp, when it is missing
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return untrusted("cannot be made: " + SystemErrorText(errno));
    }
    std::string why = SharedFolderProblem(folder, dir, ::geteuid());
    struct stat before {};
    if (why.empty() && ::fstatat(dir, fileName.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(before.st_mode)) {
        why = S_ISLNK(before.st_mode) ? "is a link, not a regular file" : "is no regular file";
    }
    const int fd =
        why.empty()
            ? ::openat(dir, fileName.c_str(),
                       O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600)
            : -1;
    if (why.empty() && fd < 0) {
        why = "cannot be made: " + SystemErrorText(errno);
    }
    ::close(dir);
    if (!why.empty()) {
        return untrusted(why);
    }
    // In a folder every user shares, another may have made the file first and hold it: it is
    // not ours to go by, and would keep every start of ours out.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return untrusted("belongs to another user");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Result::Held
                                    : untrusted("cannot be locked: " + SystemErrorText(error));
    }
    m_fds.push_back(fd);
    return Result::Taken;
}

} // namespace qvz
