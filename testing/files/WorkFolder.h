#pragma once

#include <filesystem>
#include <string>

namespace qvz {

// A working folder: the one chosen (made when missing, kept), or a temporary one removed at
// the end.
class WorkFolder {
public:
    explicit WorkFolder(const std::filesystem::path& chosen, const std::string& prefix = "qvz");
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    // Empty when no folder could be made.
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
    bool m_temporary = false;
};

} // namespace qvz
