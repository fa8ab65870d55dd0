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
    // A folder of the user's own in the one all users share: the log's opener makes it 0700
    // and takes it only when it is the user's.
    return PrivateTempFolder(Given(tmpDir) ? tmpDir : "/tmp") / kLogName;
}

std::filesystem::path PrivateTempFolder(const std::filesystem::path& shared) {
    return shared / ("qvz-" + std::to_string(geteuid()));
}

std::filesystem::path DefaultInstallLogPath() {
    return DefaultInstallLogPath(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"),
                                 std::getenv("TMPDIR"));
}

} // namespace qvz
