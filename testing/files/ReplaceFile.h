#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qvz {

// Writes `bytes` as `path` by way of a new file in the same folder, renamed over it: a reader
// never finds half a file, and whatever stands at `path` (a link someone planted among them)
// is replaced, never written through. False with `error` (naming the file and why) otherwise,
// and nothing left behind.
bool ReplaceFile(const std::filesystem::path& path, std::string_view bytes, std::string& error);

} // namespace qvz
