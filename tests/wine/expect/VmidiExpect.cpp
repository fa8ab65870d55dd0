// vmidi-expect FILE_NAME OUT_DIR [ENTRY_KIB]
// Writes the sample data file FILE_NAME (a name of the model table) into OUT_DIR, and beside it
// <stem>.memory: the instrument memory a complete install leaves, in the form the driver's dump
// uses. Prints the sample's first model code and its keyword, one "name value" line each.

#include "testing/samples/SampleData.h"
#include "tests/wine/winevmidi/MemoryText.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

namespace {

bool WriteBytes(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: vmidi-expect FILE_NAME OUT_DIR [ENTRY_KIB]\n");
        return 2;
    }
    qvz::SampleOptions options;
    if (argc == 4) {
        const std::string_view kib = argv[3];
        const auto [end, ec] =
            std::from_chars(kib.data(), kib.data() + kib.size(), options.entryKiB);
        if (ec != std::errc() || end != kib.data() + kib.size()) {
            std::fprintf(stderr, "vmidi-expect: bad ENTRY_KIB %s\n", argv[3]);
            return 2;
        }
    }
    const std::string fileName = argv[1];
    const std::string dir = argv[2];
    const qvz::SampleFile sample = qvz::MakeSample(fileName, options);
    if (sample.models.empty()) {
        std::fprintf(stderr, "vmidi-expect: no sample for %s\n", fileName.c_str());
        return 2;
    }
    const std::vector<uint8_t> file = qvz::PackSample(sample);

    // Touching segments are one range, as the instrument reports its written memory.
    std::string memory;
    for (const auto& [device, segments] : qvz::ExpectedMemory(sample)) {
        uint64_t address = 0;
        std::vector<uint8_t> run;
        for (const qvz::MemorySegment& segment : segments) {
            if (!run.empty() && address + run.size() != segment.address) {
                memory += qvz::vmidi::FormatMemoryRange(device, address, run);
                run.clear();
            }
            if (run.empty()) {
                address = segment.address;
            }
            run.insert(run.end(), segment.bytes.begin(), segment.bytes.end());
        }
        if (!run.empty()) {
            memory += qvz::vmidi::FormatMemoryRange(device, address, run);
        }
    }
    const std::string stem = fileName.substr(0, fileName.rfind('.'));
    if (!WriteBytes(dir + "/" + fileName, file.data(), file.size()) ||
        !WriteBytes(dir + "/" + stem + ".memory", memory.data(), memory.size())) {
        std::fprintf(stderr, "vmidi-expect: cannot write into %s\n", dir.c_str());
        return 1;
    }
    std::printf("model %s\nkeyword %s\nbytes %zu\n", sample.models.front().c_str(),
                sample.keyword.c_str(), file.size());
    return 0;
}
