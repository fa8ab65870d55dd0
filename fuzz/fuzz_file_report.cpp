// What `qvz inspect` reports of a data file: the container read, every entry measured, the
// script read line by line and checked as the installer would run it, the entries it opens
// looked up. The first byte picks the file: even, the rest of the input is the file; odd, it
// is the script of a sound file of a few entries (one of no name, two of one name in
// other letter cases, an empty one stored and one compressed), so that the script check
// is reached past the checksum. Its second bit picks the file's name: one of the model
// table's or one the installer never opens. Checked: no read or write outside a buffer, and
// nothing the report shows of the file holds a control byte that would act on a terminal (the
// listing's line ends aside): its verdict, entries and findings one line each.
#include "datafile/ContainerWriter.h"
#include "datafile/FileReport.h"
#include "fuzz/FuzzSeeds.h"
#include "testing/samples/SampleData.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void CheckText(std::string_view what, std::string_view text, bool lines) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && !(lines && b == '\n')) || b == 0x7F) {
            std::fprintf(stderr, "%.*s holds the control byte %02X\n",
                         static_cast<int>(what.size()), what.data(), b);
            std::abort();
        }
    }
}

const std::vector<qvz::StoredEntry>& Entries() {
    static const std::vector<qvz::StoredEntry> entries = [] {
        const std::vector<uint8_t> wave = qvz::MakeFirmware(2, 300);
        const uint8_t nothing = 0;
        return std::vector<qvz::StoredEntry>{
            {"Main.BIN", qvz::MakeFirmware(1, 64)},
            {"Wave.ROM", qvz::MakeCompressedEntry("Wave.ROM", wave.data(), wave.size())},
            {"empty.bin", {}},
            {"zero.bin", qvz::MakeCompressedEntry("zero.bin", &nothing, 0)},
            {"main.bin", qvz::MakeFirmware(4, 16)},
            {"", qvz::MakeFirmware(3, 8)}};
    }();
    return entries;
}

} // namespace

// Every sample file's script, alone and in a sound file of the entries above.
qvz::fuzz::Seeds qvz::fuzz::MakeSeeds() {
    qvz::fuzz::Seeds seeds;
    for (const qvz::SampleFile& sample : qvz::MakeSamples(qvz::SampleOptions{})) {
        std::vector<uint8_t> file = {0};
        const std::vector<uint8_t> built = qvz::BuildDataFile(sample.script, Entries());
        file.insert(file.end(), built.begin(), built.end());
        seeds.push_back(std::move(file));
        std::vector<uint8_t> script = {1};
        script.insert(script.end(), sample.script.begin(), sample.script.end());
        seeds.push_back(std::move(script));
    }
    // The entries an author may trip over: two names that are one to the installer, one
    // with no data, one that expands to nothing.
    const std::string odd = "OPEN_DATA_FILE,0,MAIN.BIN\r\nOPEN_DATA_FILE,1,empty.bin\r\n"
                            "OPEN_DATA_FILE,2,zero.bin\r\nUPDATE_BLOCK,0,4,02,0\r\n";
    std::vector<uint8_t> script = {1};
    script.insert(script.end(), odd.begin(), odd.end());
    seeds.push_back(script);
    // The same under a name the model table does not hold.
    script[0] = 3;
    seeds.push_back(std::move(script));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 16) {
        return 0; // past a few lines, size only lengthens the walk (fuzz_datafile takes large
                  // files)
    }
    const std::vector<uint8_t> file =
        data[0] % 2 == 0
            ? std::vector<uint8_t>(data + 1, data + size)
            : qvz::BuildDataFile(
                  std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), Entries());
    const qvz::FileReport report =
        qvz::InspectDataFile(file, (data[0] & 2) == 0 ? "NV1X.qvz" : "update.qvz");
    CheckText("the listing", report.listing, true);
    CheckText("the verdict", report.verdict, false);
    for (const qvz::EntryReport& entry : report.entries) {
        CheckText("an entry's name", entry.name, false);
        CheckText("an entry's note", entry.note, false);
    }
    for (const qvz::Finding& finding : report.findings) {
        CheckText("a finding", finding.text, false);
    }
    return 0;
}
