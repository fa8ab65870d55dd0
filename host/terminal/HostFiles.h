#pragma once

#include "host/Host.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvz {

// Names of the regular files of `dir` that match `pattern`, sorted by name; empty when the
// folder cannot be listed.
std::vector<std::string> ListMatchingFiles(const std::filesystem::path& dir,
                                           std::string_view pattern);

// Opens `name` in `dir` for reading, resolving it without regard to letter case (an exact
// match first), and takes an exclusive lock on it so that no other opener shares it. Fails
// with the system's error text.
std::unique_ptr<IHostFile> OpenSharedNothing(const std::filesystem::path& dir,
                                             const std::string& name, std::string& errorText);

// The language the installer's texts follow, from the locale variables as the C library
// ranks them (LC_ALL before LANG): Japanese (1041) for a locale starting "ja", else English
// (1033). Null or empty variables are skipped.
uint16_t LanguageIdFromLocale(const char* lcAll, const char* lang);

// The folder of the single-instance guard's lock files: `runtimeDir` ($XDG_RUNTIME_DIR) when
// it is an absolute path to a folder of the user's own that no one else may write; else the
// user's own folder in /tmp (PrivateTempFolder), which the guard makes 0700.
std::filesystem::path GuardFolder(const char* runtimeDir);

// The single-instance guard: a lock file named after the guard, locked with flock. The lock
// is held until this object (the process) ends, so a crashed copy never blocks the next.
class InstanceGuards {
public:
    enum class Result : uint8_t {
        Taken,
        Held,      // another copy holds it
        Untrusted, // the lock cannot be trusted (Problem says why): no copy may start on it
    };

    // `dir` empty: GuardFolder($XDG_RUNTIME_DIR).
    explicit InstanceGuards(std::filesystem::path dir) : m_dir(std::move(dir)) {}
    ~InstanceGuards();
    InstanceGuards(const InstanceGuards&) = delete;
    InstanceGuards& operator=(const InstanceGuards&) = delete;

    // Fails closed: a lock file that is no regular file of the user's own (a link, a FIFO,
    // one another user made first in a shared folder), or one in a folder another user may
    // change, or one that cannot be made or locked, is Untrusted, never skipped.
    Result Take(const std::string& name);
    bool Create(const std::string& name) { return Take(name) == Result::Taken; }
    // For Untrusted: "the single-instance lock PATH WHY".
    const std::string& Problem() const { return m_problem; }
    std::filesystem::path PathFor(const std::string& name) const;

private:
    std::filesystem::path m_dir;
    std::vector<int> m_fds;
    std::string m_problem;
};

} // namespace qvz
