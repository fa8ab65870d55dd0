#pragma once

// Seed corpora that fuzz targets write of themselves, and a file write that aborts on failure.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace qvz::fuzz {

using Seeds = std::vector<std::vector<uint8_t>>;

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// When QVZ_FUZZ_SEEDS_DIR names a folder, writes `make()`'s seeds into it and ends the process
// (fuzz/make-corpus runs each target so).
void WriteSeedsIfAsked(const std::function<Seeds()>& make);

} // namespace qvz::fuzz
