#pragma once

#include <filesystem>

namespace qvz {

// Where the terminal host's install log goes: the per-user state folder
// ($XDG_STATE_HOME/qvz, else ~/.local/state/qvz), or, when there is no home, the user's own
// folder in the temporary one (PrivateTempFolder of $TMPDIR, else /tmp); the file is
// QvzInstaller.log. Folders that are not absolute are not taken.
std::filesystem::path DefaultInstallLogPath(const char* xdgStateHome, const char* home,
                                            const char* tmpDir);
std::filesystem::path DefaultInstallLogPath();

// The user's own folder inside a folder that every user shares: "qvz-UID". Whoever uses it
// makes it 0700 and takes it only when it is the user's (another user may have made it).
std::filesystem::path PrivateTempFolder(const std::filesystem::path& shared);

} // namespace qvz
