/*
 * Builds sample data files, packs them and reads them back through the data file functions, so
 * generator and reader are checked against each other. LoadEntry does the reading: it finds an
 * entry by name, then decodes or copies it. The other tests split the generated script into lines,
 * compare packed files across seeds, and hold the expected memory against the writes it is derived
 * from.
 */
#include "datafile/Container.h"
#include "datafile/ModelTable.h"
#include "testing/samples/SampleData.h"

#include <gtest/gtest.h>

#include <set>

namespace qvz {
namespace {

using Bytes = std::vector<uint8_t>;

// The entry as the installer reads it from the packed file.
Bytes LoadEntry(const Bytes& file, const std::string& name) {
    DataImage image{file.data(), static_cast<uint32_t>(file.size()), 0};
    // The file's first big-endian word gives S, and the entry search starts at S + 4. The calls
    // from here on share the state of `image`, so their order must stay as it is.
    const uint32_t S = ReadU32BE(image);
    std::string lower = name;
    for (char& c : lower) {
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF, which a plain char above 7F can be. The lookup gets the name in lower
        // case: "Samples.PCM" is searched as "samples.pcm".
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (!FindEntry(image, S + 4, lower)) {
        return {};
    }
    // Read after the entry was found, D is the length handed to the size query, the decoder and
    // the raw copy alike. For an uncompressed entry it is also the size of the result.
    const uint32_t D = ReadU32BE(image);
    if (IsCompressed(image, image.cursor)) {
        Bytes out(GetDecodedSize(image, D));
        // An empty vector's data() may be null, so a decoded size of 0 passes the address of this
        // spare byte instead.
        uint8_t none = 0;
        // A decoder result of 0 yields the single byte 1, so that a failed decode does not look
        // like an entry without data.
        return DecodeEntry(image, out.empty() ? &none : out.data(), D) != 0 ? out : Bytes{1};
    }
    Bytes out(D);
    return CopyRaw(image, out.data(), D) == D ? out : Bytes{};
}

TEST(Samples, EverySampleFileLoadsBackItsEntries) {
    SampleOptions options;
    options.entryKiB = 16;
    const std::vector<SampleFile> samples = MakeSamples(options);
    ASSERT_EQ(samples.size(), ModelDataFileNames().size());
    for (const SampleFile& sample : samples) {
        const Bytes file = PackSample(sample);
        ASSERT_TRUE(VerifyFileChecksum(file.data(), static_cast<uint32_t>(file.size())))
            << sample.fileName;
        // Every sample file must hold at least one compressed entry, so the decoding path is
        // exercised for each of them and not just the raw copy.
        bool anyCompressed = false;
        for (const SampleEntry& entry : sample.entries) {
            EXPECT_EQ(LoadEntry(file, entry.name), entry.data)
                << sample.fileName << " " << entry.name;
            anyCompressed = anyCompressed || entry.compressed;
        }
        EXPECT_TRUE(anyCompressed) << sample.fileName;
        EXPECT_EQ(sample.models, ModelCodesOf(sample.fileName));
    }
}

TEST(Samples, ScriptsSpeakTheWholeLanguageInCrLfLines) {
    const SampleFile sample = MakeSample("NV3X.qvz", SampleOptions{});
    const std::string& script = sample.script;
    // Must stop the test here, because size() - 2 would wrap around on a shorter script.
    ASSERT_GE(script.size(), 2u);
    EXPECT_EQ(script.substr(script.size() - 2), "\r\n");
    std::set<std::string> commands;
    bool comment = false;
    bool emptyLine = false;
    bool offsetDevice = false;
    bool plainDevice = false;
    size_t start = 0;
    while (start < script.size()) {
        const size_t end = script.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "a line without CR LF at " << start;
        const std::string line = script.substr(start, end - start);
        // The split is on CR LF, so a line feed left inside a line would be one without its
        // carriage return.
        ASSERT_EQ(line.find('\n'), std::string::npos);
        start = end + 2;
        if (line.empty()) {
            emptyLine = true;
            continue;
        }
        if (line[0] == '#' || line[0] == ';') {
            comment = true;
            continue;
        }
        // Without a comma find gives npos and substr keeps the whole line, so "ENDIF" is its own
        // command.
        const std::string command = line.substr(0, line.find(','));
        commands.insert(command);
        if (command == "UPDATE_DEVICE") {
            // The commas count the fields after the command, and UPDATE_DEVICE must occur both
            // with four fields and with some other number.
            const size_t fields = std::count(line.begin(), line.end(), ',');
            (fields == 4 ? offsetDevice : plainDevice) = true;
        }
    }
    const std::set<std::string> all = {"KEYWORD",
                                       "SET_UPDATE_MODE_ON",
                                       "SET_UPDATE_MODE_OFF",
                                       "UP_BAUDRATE",
                                       "RESET_BAUDRATE",
                                       "MODEL_NAME",
                                       "SET_UPDATE_DEVICE",
                                       "OPEN_DATA_FILE",
                                       "UPDATE_BLOCK",
                                       "UPDATE_DEVICE",
                                       "UPDATE_AREA",
                                       "IF",
                                       "AREA_CHECK",
                                       "ENDIF"};
    // Equality of the sets works both ways: a command that no line uses fails the test, and so
    // does one that is not listed.
    EXPECT_EQ(commands, all);
    EXPECT_TRUE(comment && emptyLine && offsetDevice && plainDevice);
    EXPECT_LE(sample.keyword.size(), 44u);
}

TEST(Samples, SameSeedSameBytesAndOtherSeedOtherBytes) {
    SampleOptions a;
    a.entryKiB = 8;
    SampleOptions b = a;
    b.seed = 2;
    EXPECT_EQ(PackSample(MakeSample("NV60.qvz", a)), PackSample(MakeSample("NV60.qvz", a)));
    EXPECT_NE(PackSample(MakeSample("NV60.qvz", a)), PackSample(MakeSample("NV60.qvz", b)));
    EXPECT_THROW(MakeSample("nope.qvz", a), std::invalid_argument);
}

TEST(Samples, ExpectedMemoryHoldsEveryWriteAndTheBigEntry) {
    SampleOptions options;
    options.entryKiB = 8;
    options.bigMiB = 1;
    options.bigFile = "NV70.qvz";
    const SampleFile sample = MakeSample("NV70.qvz", options);
    const SampleEntry* big = FindSampleEntry(sample, "Samples.PCM");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->data.size(), 1u << 20);
    EXPECT_EQ(LoadEntry(PackSample(sample), "Samples.PCM"), big->data);

    const auto memory = ExpectedMemory(sample);
    for (const SampleWrite& write : sample.writes) {
        const SampleEntry* entry = FindSampleEntry(sample, write.entry);
        ASSERT_NE(entry, nullptr);
        // Widened to 64 bits before adding, so that a large offset and length cannot wrap round
        // and pass the bound.
        ASSERT_LE(uint64_t{write.offset} + write.length, entry->data.size());
        // Every byte of the write is found at its address (no later write changes it here).
        const auto& segments = memory.at(write.device);
        // Probes offsets 0, 97, 194 and so on, which keeps the check quick on large writes. For
        // each address the segment containing it is looked up, and its byte is compared with the
        // entry's byte at the same distance into the write.
        for (uint32_t k = 0; k < write.length; k += 97) {
            const uint32_t address = write.address + k;
            auto it = std::find_if(segments.begin(), segments.end(), [&](const MemorySegment& s) {
                return address >= s.address && address - s.address < s.bytes.size();
            });
            ASSERT_NE(it, segments.end()) << address;
            ASSERT_EQ(it->bytes[address - it->address], entry->data[write.offset + k]);
        }
    }
    // Segments of a device must be in ascending order without overlap; two that merely touch are
    // allowed.
    for (const auto& [device, segments] : memory) {
        for (size_t i = 1; i < segments.size(); ++i) {
            EXPECT_LE(segments[i - 1].address + segments[i - 1].bytes.size(), segments[i].address);
        }
    }
    EXPECT_NE(ExpectJson(sample).find("\"Samples.PCM\""), std::string::npos);
}

TEST(Samples, LaterWritesWinWhereTheyOverlap) {
    SampleFile file;
    SampleEntry entry{"e", false, Bytes(100)};
    for (size_t i = 0; i < entry.data.size(); ++i) {
        // Each byte equals its own index, so a value found in memory tells the entry offset it
        // came from.
        entry.data[i] = static_cast<uint8_t>(i);
    }
    file.entries.push_back(entry);
    // The fields are device, address, entry, offset and length. The first write covers 10 to 29,
    // and the second replaces 15 to 19 with the values 50 to 54, which splits the first into 10 to
    // 14 and 20 to 29. The third goes to another device and so leaves device 0 alone.
    file.writes = {{0, 10, "e", 0, 20}, {0, 15, "e", 50, 5}, {1, 12, "e", 90, 2}};
    const auto memory = ExpectedMemory(file);
    ASSERT_EQ(memory.size(), 2u);
    const auto& device0 = memory.at(0);
    ASSERT_EQ(device0.size(), 3u);
    EXPECT_EQ(device0[0].address, 10u);
    EXPECT_EQ(device0[0].bytes, Bytes({0, 1, 2, 3, 4}));
    EXPECT_EQ(device0[1].address, 15u);
    EXPECT_EQ(device0[1].bytes, Bytes({50, 51, 52, 53, 54}));
    EXPECT_EQ(device0[2].address, 20u);
    // Address 20 lies 10 bytes into the first write, so what remains of it resumes with value 10
    // and runs for 10 bytes.
    EXPECT_EQ(device0[2].bytes.front(), 10);
    EXPECT_EQ(device0[2].bytes.size(), 10u);
    EXPECT_EQ(memory.at(1)[0].bytes, Bytes({90, 91}));
}

} // namespace
} // namespace qvz
