#include "fuzz/FuzzInstall.h"

#include "testing/faultsim/Ending.h"
#include "testing/files/WorkFolder.h"
#include "testing/samples/SampleData.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qvz::fuzz {

const std::filesystem::path& RunFolder(const char* target) {
    static const WorkFolder folder({}, target);
    return folder.Path();
}

const std::vector<StoredEntry>& SmallEntries() {
    static const std::vector<StoredEntry> entries = [] {
        struct Shape {
            const char* name;
            size_t size;
            bool compressed;
        };
        const Shape shapes[] = {{"Main.BIN", 600, false}, {"Boot.bin", 300, true},
                                {"Wave.ROM", 2600, true}, {"panel.tbl", 40, false},
                                {"empty.bin", 0, false},  {"Samples.PCM", 5000, true}};
        std::vector<StoredEntry> stored;
        uint64_t seed = 1;
        for (const Shape& shape : shapes) {
            const std::vector<uint8_t> data = MakeFirmware(seed++, shape.size);
            stored.push_back(
                {shape.name, shape.compressed
                                 ? MakeCompressedEntry(shape.name, data.data(), data.size())
                                 : data});
        }
        return stored;
    }();
    return entries;
}

void CheckRun(const std::vector<SimEvent>& transcript) {
    EndingOptions options;
    options.idleMayCut = true;
    const EndingCheck check = CheckEnding(transcript, options);
    if (check.problems.empty()) {
        return;
    }
    for (const std::string& problem : check.problems) {
        std::fprintf(stderr, "run check: %s\n", problem.c_str());
    }
    std::abort();
}

void CheckSentMessages(const std::vector<SimEvent>& transcript) {
    for (const SimEvent& e : transcript) {
        if (e.kind != SimEventKind::Send) {
            continue;
        }
        const std::vector<uint8_t>& m = e.bytes;
        bool ok = m.size() >= 2 && m.size() <= 4096 && m.front() == 0xF0 && m.back() == 0xF7;
        for (size_t i = 1; ok && i + 1 < m.size(); ++i) {
            ok = m[i] < 0x80;
        }
        if (!ok) {
            std::fprintf(stderr, "sent a message that is no SysEx message at %llu ms:",
                         static_cast<unsigned long long>(e.t));
            for (uint8_t b : m) {
                std::fprintf(stderr, " %02X", b);
            }
            std::fprintf(stderr, "\n");
            std::abort();
        }
    }
}

} // namespace qvz::fuzz
