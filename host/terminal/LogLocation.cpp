#include "host/terminal/LogLocation.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace qvz {

namespace {
constexpr const char* kLogName = "QvzInstaller.log";

bool Given(const char* value) {
    return value != nullptr && value[0] == '/'; // relative folders are not taken, as XDG says
}
} // namespace

std::filesystem::path DefaultInstallLogPath(const char* xdgStateHome, const char* home,
                                            const char* tmpDir) {
    if (Given(xdgStateHome)) {
        return std::filesystem::path(xdgStateHome) / "qvz" / kLogName;
    }
    if (Given(home)) {
        return std::filesystem::path(home) / ".local" / "state" / "qvz" / kLogName;
    }
    const std::filesystem::path tmp = Given(tmpDir) ? tmpDir : "/tmp";
    // One file per user in a folder that all users share.
    return tmp / ("QvzInstaller-" + std::to_string(getuid()) + ".log");
}

std::filesystem::path DefaultInstallLogPath() {
    return DefaultInstallLogPath(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"),
                                 std::getenv("TMPDIR"));
}

} // namespace qvz
