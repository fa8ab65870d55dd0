#pragma once

#include <filesystem>

namespace qvz {

// Where the terminal host's install log goes: the per-user state folder
// ($XDG_STATE_HOME/qvz, else ~/.local/state/qvz), or the temporary folder ($TMPDIR, else
// /tmp) when there is no home; the file is QvzInstaller.log.
std::filesystem::path DefaultInstallLogPath(const char* xdgStateHome, const char* home,
                                            const char* tmpDir);
std::filesystem::path DefaultInstallLogPath();

} // namespace qvz
