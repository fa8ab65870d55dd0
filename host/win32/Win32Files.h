#pragma once

#include "host/Host.h"

#include <memory>
#include <string>
#include <vector>

namespace qvz {

// Opens an existing file for reading, shared with no one; null with the platform's error text
// on failure.
std::unique_ptr<IHostFile> OpenFileForReading(const std::string& name, std::string& errorText);

// Names (no folder) of the files that match `pattern`, in the platform's order; folders are
// left out.
std::vector<std::string> ListMatchingFiles(const std::string& pattern);

} // namespace qvz
