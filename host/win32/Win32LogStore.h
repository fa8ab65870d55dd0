#pragma once

#include "log/LogStore.h"

#include <filesystem>
#include <memory>
#include <string>

namespace qvz {

// Opens the install log by Windows' rules for it: the folder (%TEMP%) must be a real folder,
// no reparse point (junction, symbolic link), and the user's own; the file is taken only when
// it is a disk file of the user's own with one name, no reparse point (a planted link is
// opened as the link, looked at and left). Null with `problem` otherwise. Appends lock with
// LockFileEx on a byte past the end; a run's live mark is a shared lock on its own byte.
std::unique_ptr<ILogStore> OpenWin32LogStore(const std::filesystem::path& path,
                                             std::string& problem, int lockWaitMs = 200);

} // namespace qvz
