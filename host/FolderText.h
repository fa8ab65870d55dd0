#pragma once

#include <filesystem>
#include <string>

namespace qvz {

// A folder and a file in it as the install log names them: absolute, without "." or "..".
std::string FolderText(const std::filesystem::path& folder);
std::string FileInFolderText(const std::filesystem::path& folder, const std::string& name);

} // namespace qvz
