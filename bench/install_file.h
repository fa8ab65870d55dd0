#pragma once

#include "testing/files/WorkFolder.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace qvz {

// A fresh folder of the benchmarks' own, removed at the end.
class BenchDir : public WorkFolder {
public:
    BenchDir() : WorkFolder({}, "qvz-bench") {}
};

// The data file of model NV10 (NV1X.qvz) in `dir`: one uncompressed entry holding `image`,
// written whole by UPDATE_DEVICE in blocks of `blockBytes`, between the mode and baud-rate
// commands. Returns the file's size in bytes, 0 when it could not be written.
uint64_t WriteInstallFile(const std::filesystem::path& dir, const std::vector<uint8_t>& image,
                          uint32_t blockBytes);

} // namespace qvz
