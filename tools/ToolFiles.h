#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvz {

// The files `qvz` reads and writes. Failures throw std::runtime_error with one line naming the
// file and why (the tool's edge turns it into its message and exit status).

// The whole file. A regular file larger than `maxBytes` is refused from its size alone, before
// any of it is read; what is no regular file (a pipe) is read up to that bound.
std::vector<uint8_t> ReadToolFile(const std::string& path, uint64_t maxBytes);

// Writes `bytes` as `path` by way of a new file renamed over it (testing/files ReplaceFile):
// whatever stands at `path` (a link someone planted) is replaced, never written through.
void ReplaceFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

} // namespace qvz
