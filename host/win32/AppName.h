#pragma once

#include <string>
#include <string_view>

namespace qvz {

// The executable's file name without folder and extension: the caption of every message box.
std::wstring AppNameFromPath(std::wstring_view path);

// AppNameFromPath of the running executable.
std::wstring RunningAppName();

} // namespace qvz
