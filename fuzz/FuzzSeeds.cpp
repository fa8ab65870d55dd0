/*
 * Lets a fuzz target write its own seed corpus: libFuzzer calls LLVMFuzzerInitialize once before
 * the first input, and it either writes what MakeSeeds returns as numbered files and exits, or
 * returns so that fuzzing starts.
 */
#include "fuzz/FuzzSeeds.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace qvz::fuzz {

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // This also catches a failed open, since a write to a stream that has already failed leaves it
    // failed.
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
}

namespace {
void WriteSeedsIfAsked() {
    const char* dir = std::getenv("QVZ_FUZZ_SEEDS_DIR");
    if (dir == nullptr || *dir == '\0') {
        return;
    }
    std::filesystem::create_directories(dir);
    const Seeds seeds = MakeSeeds();
    for (size_t i = 0; i < seeds.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "seed-%03zu", i);
        WriteFile(std::filesystem::path(dir) / name, seeds[i]);
    }
    std::exit(0);
}
} // namespace

} // namespace qvz::fuzz

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    qvz::fuzz::WriteSeedsIfAsked();
    return 0;
}
