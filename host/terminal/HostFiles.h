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

// The single-instance guard: a lock file named after the guard, locked with flock. The lock
// is held until this object (the process) ends, so a crashed copy never blocks the next.
class InstanceGuards {
public:
    // `dir` empty: $XDG_RUNTIME_DIR, else /tmp.
    explicit InstanceGuards(std::filesystem::path dir) : m_dir(std::move(dir)) {}
    ~InstanceGuards();
    InstanceGuards(const InstanceGuards&) = delete;
    InstanceGuards& operator=(const InstanceGuards&) = delete;

    // False only when another holder has the lock. A lock file that cannot be made at all, or
    // one that is not this user's own (made first by another user in a shared folder), leaves
    // the program unguarded, as a failing mutex creation does.
    bool Create(const std::string& name);
    std::filesystem::path PathFor(const std::string& name) const;

private:
    std::filesystem::path m_dir;
    std::vector<int> m_fds;
};

} // namespace qvz
