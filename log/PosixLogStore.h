#pragma once

#include "log/LogStore.h"

#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>

namespace qvz {

struct PosixLogOptions {
    // Whose file the log must be: the effective user (a test's seam may name another).
    uid_t ownerUid = static_cast<uid_t>(-1); // -1: geteuid()
    // How long one append waits for another run's lock before it gives that line up.
    int lockWaitMs = 200;
};

// Opens the install log without ever blocking or following a link: its folder (made 0700,
// with every missing folder above it) must be the user's own or root's, and not writable by
// every user unless sticky, as /tmp is; a folder that is a link counts only when the link is
// the user's own or root's. The file is taken only when it is a regular file of the user's
// own with no other name (created 0600 when missing); a FIFO, a device, a link or another
// user's file is never opened for writing. Null with `problem` (one clause saying why)
// otherwise. Appends lock with flock; a run's live mark is an open-file-description lock on
// its byte past the end.
std::unique_ptr<ILogStore> OpenPosixLogStore(const std::filesystem::path& path,
                                             std::string& problem,
                                             const PosixLogOptions& options = {});

// Why a file in `folder` (open as `dirFd`) could be changed under its user by another: the
// folder, or the link that names it, is another user's (not `owner`'s, the effective user's
// or root's), or every user may write it and it is not sticky. Empty when it is safe; the
// text continues "the file ...".
std::string SharedFolderProblem(const std::filesystem::path& folder, int dirFd, uid_t owner);

} // namespace qvz
