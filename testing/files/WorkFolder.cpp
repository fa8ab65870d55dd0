#include "testing/files/WorkFolder.h"

#include <cstdlib>
#include <system_error>

namespace qvz {

WorkFolder::WorkFolder(const std::filesystem::path& chosen, const std::string& prefix) {
    std::error_code ec;
    if (!chosen.empty()) {
        std::filesystem::create_directories(chosen, ec);
        m_path = chosen;
        return;
    }
    std::string pattern =
        (std::filesystem::temp_directory_path(ec) / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) {
        m_path = pattern;
        m_temporary = true;
    }
}

WorkFolder::~WorkFolder() {
    if (m_temporary) {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
}

} // namespace qvz
