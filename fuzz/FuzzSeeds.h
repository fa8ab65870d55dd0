#pragma once

// Seed corpora that fuzz targets write of themselves, and a file write that aborts on failure.
// A target that links FuzzSeeds.cpp defines MakeSeeds; FuzzSeeds.cpp is its LLVMFuzzerInitialize.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace qvz::fuzz {

using Seeds = std::vector<std::vector<uint8_t>>;

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// The target's own seeds. When QVZ_FUZZ_SEEDS_DIR names a folder, the target writes them into
// it at its start and ends (fuzz/make-seeds runs each target so).
Seeds MakeSeeds();

} // namespace qvz::fuzz
