/*
 * Builds reproducible sample data files together with the outcome an install of them should have.
 * MakeSample creates the entries first, then drives a ScriptBuilder whose calls both write script
 * lines and append the matching devices and writes to the same SampleFile, so script and
 * expectation stay in step. PackSample turns the result into file bytes, while ExpectedMemory
 * replays the recorded writes and ExpectJson lists them. One random stream feeds each file, so
 * adding or moving a draw changes the bytes that follow it.
 */
#include "testing/samples/SampleData.h"
#include "datafile/ContainerWriter.h"
#include "datafile/ModelTable.h"
#include "text/HexNumbers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace qvz {

namespace {

// splitmix64: the same numbers on every standard library.
class Rng {
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    uint64_t Next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // `bound` must not be 0, since it is the divisor.
    uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(Next() % bound); }
    // Both ends are included: Between(8, 64) is 8 + Below(57), so 8 to 64.
    uint32_t Between(uint32_t lo, uint32_t hi) { return lo + Below(hi - lo + 1); }
    uint8_t Byte() { return static_cast<uint8_t>(Next()); }

private:
    uint64_t m_state;
};

// Gives each file name its own number to mix into the seed. The cast to uint8_t keeps the result
// the same whether char is signed or not.
uint64_t HashName(const std::string& name) {
    uint64_t h = 1469598103934665603ull;
    for (char c : name) {
        h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    }
    return h;
}

// AppendText takes the count from the array, so a word can be added here alone, but any change to
// the list alters the generated entries and their CRCs.
const char* const kWords[] = {
    "Grand Piano",   "Bright Piano", "E.Piano", "Strings",     "Choir",  "Brass",   "Organ",
    "Bass",          "Guitar",       "Pad",     "Lead",        "Drums",  "Reverb",  "Chorus",
    "Delay",         "Volume",       "Tempo",   "Transpose",   "Split",  "Layer",   "Octave",
    "MIDI Ch",       "Local Off",    "Error",   "Please wait", "Update", "Version", "Norvak",
    "Factory Reset", "Battery Low",  "Pedal",   "Touch",
};

void AppendCode(Rng& rng, std::vector<uint8_t>& out, size_t length) {
    // 32-bit words drawn from a small set of opcodes with register fields; now and then a
    // recent stretch comes again (a repeated prologue or call sequence).
    static const uint32_t kOpcodes[] = {0xE92D4000, 0xE8BD8000, 0xE59F0000, 0xE3A00000,
                                        0xE1A00000, 0xEB000000, 0xE3500000, 0x1A000000,
                                        0xE2800001, 0xE5801000, 0xE12FFF1E, 0xE0800001};
    const size_t end = out.size() + length;
    while (out.size() + 4 <= end) {
        // The copy below reaches back up to 256 bytes, so it needs more than that in `out`. The
        // size counts earlier stretches too, so a repeat may come from one of them.
        if (out.size() > 256 && rng.Below(8) == 0) {
            // Rounded down to whole words, 30 becoming 28, then cut to what is left of the
            // stretch.
            const size_t run = std::min<size_t>(rng.Between(8, 64) & ~size_t{3}, end - out.size());
            // At least 64 back, which is the longest run, so the copy never reads bytes it has
            // just added itself.
            const size_t from = out.size() - rng.Between(64, 256);
            for (size_t k = 0; k < run; ++k) {
                out.push_back(out[from + k]);
            }
            continue;
        }
        // Below(12) must match the number of opcodes. The register goes into bits 12 to 15 and a
        // byte into the low end: 0xE3A00000 with register 3 and 0x1F gives 0xE3A0301F.
        uint32_t word = kOpcodes[rng.Below(12)] | (rng.Below(16) << 12) | rng.Below(256);
        for (int k = 0; k < 4; ++k) {
            // Low byte first: 0xE3A0301F is stored as 1F 30 A0 E3.
            out.push_back(static_cast<uint8_t>(word >> (8 * k)));
        }
    }
    // At most three bytes remain here, when the length is not a multiple of four.
    while (out.size() < end) {
        out.push_back(0);
    }
}

// Appends 16-bit values, low byte first, that rise by a fixed step: 0x0123 with step 2 gives 23 01
// 25 01. Long tables wrap at 16 bits because the casts drop the higher bits, and an odd length
// ends on a low byte.
void AppendTable(Rng& rng, std::vector<uint8_t>& out, size_t length) {
    uint32_t value = rng.Below(4096);
    const uint32_t step = rng.Between(1, 40);
    for (size_t k = 0; k < length; ++k) {
        if (k % 2 == 0 && k > 0) {
            value += step;
        }
        out.push_back(static_cast<uint8_t>(k % 2 == 0 ? value : value >> 8));
    }
}

// Appends zero-terminated words and cuts the last one to fit, so exactly `length` bytes are added:
// with 8 bytes, "Pedal" and its zero take six and "Touch" leaves "To".
void AppendText(Rng& rng, std::vector<uint8_t>& out, size_t length) {
    const size_t end = out.size() + length;
    while (out.size() < end) {
        const std::string word = kWords[rng.Below(sizeof kWords / sizeof kWords[0])];
        for (size_t k = 0; k < word.size() && out.size() < end; ++k) {
            out.push_back(static_cast<uint8_t>(word[k]));
        }
        if (out.size() < end) {
            out.push_back(0);
        }
    }
}

std::string Join(const std::vector<std::string>& fields) {
    std::string line;
    for (const std::string& field : fields) {
        // The test looks at the line built so far, so the first field must not be empty; the
        // callers pass the command word there.
        if (!line.empty()) {
            line += ',';
        }
        line += field;
    }
    return line;
}

// Writes the script and records what each line puts into the instrument.
class ScriptBuilder {
public:
    explicit ScriptBuilder(SampleFile& file) : m_file(file) {}

    void Line(const std::string& text) { m_file.script += text + "\r\n"; }

    void Device(uint32_t number, const std::string& name) {
        // Later writes are recorded under this number until the next call, so Device comes before
        // the updates meant for it.
        m_device = number;
        m_file.devices.push_back({number, name});
        Line(Join({"SET_UPDATE_DEVICE", HexNumber(number, 1), name}));
    }

    // `spelled` is the entry name as the line writes it.
    void Open(uint32_t slot, const SampleEntry& entry, const std::string& spelled) {
        // Keeps a pointer into the entry list, which therefore must not grow once a slot is open.
        m_slots[slot] = &entry;
        Line(Join({"OPEN_DATA_FILE", HexNumber(slot, 2), spelled}));
    }

    // Sends the entry from `offset` to its end, so `offset` must not exceed its size or the
    // unsigned length wraps. Without `writeOffset` the line has no offset field, but the record
    // still uses `offset`; pass 0 in that case. An unopened slot makes at() throw.
    void UpdateDevice(uint32_t address, uint32_t blockSize, uint32_t slot, uint32_t offset,
                      bool writeOffset) {
        const SampleEntry& entry = *m_slots.at(slot);
        std::vector<std::string> fields = {"UPDATE_DEVICE", HexNumber(address, 8),
                                           HexNumber(blockSize, 1), HexNumber(slot, 2)};
        if (writeOffset) {
            fields.push_back(HexNumber(offset, 1));
        }
        Line(Join(fields));
        Record(address, entry, offset, static_cast<uint32_t>(entry.data.size()) - offset);
    }

    // The stretch must lie within the entry, because ExpectedMemory later copies it without a
    // range check.
    void UpdateBlock(uint32_t address, uint32_t length, uint32_t slot, uint32_t offset) {
        Line(Join({"UPDATE_BLOCK", HexNumber(address, 8), HexNumber(length, 1), HexNumber(slot, 2),
                   HexNumber(offset, 1)}));
        Record(address, *m_slots.at(slot), offset, length);
    }

    void UpdateArea(uint32_t address, uint32_t blockSize, uint32_t offset, uint32_t length) {
        Line(Join({"UPDATE_AREA", HexNumber(address, 8), HexNumber(blockSize, 1), "0",
                   HexNumber(offset, 1), HexNumber(length, 1)}));
        Record(address, *m_slots.at(0), offset, length);
    }

    // IF, AREA_CHECK over the stretch, an UPDATE_BLOCK of that same stretch, ENDIF: whether
    // the instrument held the bytes or not, they are there afterwards.
    void GuardedBlock(uint32_t address, uint32_t length, uint32_t slot, uint32_t offset) {
        Line("IF");
        Line(Join({"AREA_CHECK", HexNumber(slot, 2), HexNumber(offset, 1), HexNumber(address, 8),
                   HexNumber(length, 1)}));
        // This records the write even where the script skips it. A repeated record lays the same
        // bytes over the same addresses, so the expected memory is unchanged.
        UpdateBlock(address, length, slot, offset);
        Line("ENDIF");
    }

private:
    void Record(uint32_t address, const SampleEntry& entry, uint32_t offset, uint32_t length) {
        // Stores the entry's name rather than its address, so the record stays usable when the
        // SampleFile is copied or moved.
        m_file.writes.push_back({m_device, address, entry.name, offset, length});
    }

    SampleFile& m_file;
    uint32_t m_device = 0;
    std::map<uint32_t, const SampleEntry*> m_slots;
};

// Rounds up to a multiple of `to`, which must not be 0: 0x6658 to 0x1000 gives 0x7000, and an
// exact multiple stays as it is.
uint32_t AlignUp(uint32_t value, uint32_t to) {
    return (value + to - 1) / to * to;
}

} // namespace

std::vector<uint8_t> MakeFirmware(uint64_t seed, size_t size) {
    Rng rng(seed);
    std::vector<uint8_t> out;
    out.reserve(size);
    // A header a loader would recognise: name, version, size.
    AppendText(rng, out, std::min<size_t>(size, 32));
    // Each branch adds exactly `length` bytes, at least one, so the loop ends with precisely
    // `size` bytes.
    while (out.size() < size) {
        const size_t left = size - out.size();
        const size_t length = std::min<size_t>(left, rng.Between(64, 4096));
        // Out of ten draws on average, four give code, two a table, and one each zeros, 0xFF, text
        // and noise.
        switch (rng.Below(10)) {
        case 0:
        case 1:
        case 2:
        case 3:
            AppendCode(rng, out, length);
            break;
        case 4:
        case 5:
            AppendTable(rng, out, length);
            break;
        case 6:
            out.insert(out.end(), length, 0x00);
            break;
        case 7:
            out.insert(out.end(), length, 0xFF);
            break; // erased flash
        case 8:
            AppendText(rng, out, length);
            break;
        default:
            for (size_t k = 0; k < length; ++k) {
                out.push_back(rng.Byte());
            }
        }
    }
    return out;
}

SampleFile MakeSample(const std::string& fileName, const SampleOptions& options) {
    const std::vector<std::string> models = ModelCodesOf(fileName);
    if (models.empty()) {
        throw std::invalid_argument("no model of the table uses " + fileName);
    }
    SampleFile file;
    file.fileName = fileName;
    file.models = models;
    // Cuts at the first dot, so "NV1X.qvz" gives the keyword "NV1X-UPDATE-0120"; a name without a
    // dot is taken whole.
    const std::string stem = fileName.substr(0, fileName.find('.'));
    file.keyword = stem + "-UPDATE-0120";

    // With the name mixed in, files sharing a seed still differ, and a file comes out the same
    // whether it is made alone or by MakeSamples.
    Rng rng(options.seed ^ HashName(fileName));
    const uint32_t base = std::max<uint32_t>(options.entryKiB, 4) * 1024;
    auto sized = [&](uint32_t percent) {
        // With a 64 KiB base, 40 percent is 655 * 40 = 26200 plus up to 16384. The floor of 4096
        // also guarantees that the offsets 0x100 and 0x800 used in the script lie inside their
        // entries.
        return std::max<uint32_t>(base / 100 * percent + rng.Below(base / 4 + 1), 4096);
    };
    auto entry = [&](const std::string& name, bool compressed, uint32_t size) {
        file.entries.push_back({name, compressed, MakeFirmware(rng.Next(), size)});
    };
    // Slot 0 is the main program: UPDATE_AREA always takes slot 0.
    entry("Main.BIN", false, sized(100));
    entry("Boot.bin", true, sized(40));
    entry("Wave.ROM", true, sized(120));
    entry("panel.tbl", false, sized(10));
    // The big entry comes last, so asking for it leaves the bytes of the other four unchanged.
    const bool big = options.bigMiB != 0 && fileName == options.bigFile;
    if (big) {
        // `bigMiB` has to stay below 4096 for the product to fit in 32 bits.
        entry("Samples.PCM", true, options.bigMiB * 1024 * 1024);
    }
    // These references and the builder's slot pointers hold only because the last entry has been
    // added by now.
    const SampleEntry& mainEntry = file.entries[0];
    const SampleEntry& boot = file.entries[1];
    const SampleEntry& wave = file.entries[2];
    const SampleEntry& panel = file.entries[3];

    ScriptBuilder s(file);
    s.Line("; QVZ install script for " + fileName + " (" + models.front() + " to " + models.back() +
           ")");
    s.Line("; sample data, seed " + std::to_string(options.seed));
    s.Line("");
    s.Line("KEYWORD,\"" + file.keyword + "\"");
    s.Line("MODEL_NAME,\"" + models.front() + "\"");
    s.Line("SET_UPDATE_MODE_ON");
    s.Line("UP_BAUDRATE");
    s.Line("");
    s.Line("# main processor: boot loader, program, program header");
    s.Device(0, "MAIN CPU");
    // The blanks, quotes and letter case differ from the stored "Main.BIN"; the recorded writes
    // still carry the stored name.
    s.Open(0, mainEntry, " \"Main.bin\" ");
    s.Open(1, boot, "BOOT.BIN");
    const uint32_t bootAt = 0;
    s.UpdateDevice(bootAt, 0x8000, 1, 0, false);
    // A boot entry of 0x6658 bytes puts the header at 0x7000 and the program at 0x10000. The
    // header is the first 0x100 bytes of the main entry, and the program is the rest of it.
    const uint32_t headerAt = AlignUp(bootAt + static_cast<uint32_t>(boot.data.size()), 0x1000);
    s.UpdateArea(headerAt, 0x1000, 0, 0x100);
    const uint32_t programAt = AlignUp(headerAt + 0x100, 0x10000);
    s.UpdateDevice(programAt, 0x10000, 0, 0x100, true);
    s.Line("");
    s.Line("# wave memory: the first stretch only when the instrument lacks it");
    s.Device(1, "WAVE ROM");
    s.Open(2, wave, "wave.rom");
    const uint32_t head = 0x800;
    s.GuardedBlock(0, head, 2, 0);
    // Address and offset both continue at 0x800, so the wave entry lies unbroken from address 0.
    s.UpdateDevice(head, 0x4000, 2, head, true);
    s.Line("; now held: skipped");
    s.GuardedBlock(0, head, 2, 0);
    s.Line("");
    s.Device(2, "PANEL");
    s.Open(3, panel, "panel.tbl");
    s.UpdateBlock(0, static_cast<uint32_t>(panel.data.size()), 3, 0);
    if (big) {
        s.Line("");
        s.Line("# sample memory");
        s.Device(3, "SAMPLE ROM");
        s.Open(4, file.entries[4], "samples.pcm");
        s.UpdateDevice(0, 0x10000, 4, 0, false);
    }
    s.Line("");
    s.Line("RESET_BAUDRATE");
    s.Line("SET_UPDATE_MODE_OFF");
    s.Line("; end of script");
    return file;
}

std::vector<SampleFile> MakeSamples(const SampleOptions& options) {
    std::vector<SampleFile> files;
    for (const std::string& name : ModelDataFileNames()) {
        files.push_back(MakeSample(name, options));
    }
    return files;
}

std::vector<uint8_t> PackSample(const SampleFile& sample) {
    std::vector<StoredEntry> stored;
    for (const SampleEntry& entry : sample.entries) {
        // Compression affects only the stored form; offsets, lengths and CRCs elsewhere refer to
        // the plain data.
        stored.push_back(
            {entry.name, entry.compressed
                             ? MakeCompressedEntry(entry.name, entry.data.data(), entry.data.size())
                             : entry.data});
    }
    return BuildDataFile(sample.script, stored);
}

// Matches letter case exactly, so pass the stored name, not the script's spelling. The pointer is
// into `sample` and lasts only as long as its entry list is unchanged.
const SampleEntry* FindSampleEntry(const SampleFile& sample, const std::string& name) {
    for (const SampleEntry& entry : sample.entries) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

std::map<uint32_t, std::vector<MemorySegment>> ExpectedMemory(const SampleFile& sample) {
    // Later writes win where they overlap earlier ones.
    std::map<uint32_t, std::map<uint32_t, std::vector<uint8_t>>> devices;
    for (const SampleWrite& write : sample.writes) {
        const SampleEntry* entry = FindSampleEntry(sample, write.entry);
        const auto from = entry->data.begin() + write.offset;
        std::vector<uint8_t> bytes(from, from + write.length);
        auto& segments = devices[write.device];
        // 64-bit, so a stretch that ends at the top of the 32-bit address space does not wrap to
        // 0.
        const uint64_t start = write.address;
        const uint64_t end = start + write.length;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> kept;
        for (auto it = segments.begin(); it != segments.end();) {
            const uint64_t segStart = it->first;
            const uint64_t segEnd = segStart + it->second.size();
            // Ends are exclusive, so segments that merely touch the new one stay separate and are
            // not merged.
            if (segEnd <= start || segStart >= end) {
                ++it;
                continue;
            }
            // Both cuts can apply to one segment: a write to 0x200..0x300 inside 0..0x800 leaves
            // 0..0x200 and 0x300..0x800.
            if (segStart < start) {
                kept.emplace_back(it->first,
                                  std::vector<uint8_t>(it->second.begin(),
                                                       it->second.begin() + (start - segStart)));
            }
            if (segEnd > end) {
                kept.emplace_back(
                    static_cast<uint32_t>(end),
                    std::vector<uint8_t>(it->second.begin() + (end - segStart), it->second.end()));
            }
            it = segments.erase(it);
        }
        // Put back only after the erasing, since a left piece reuses its old segment's key and
        // emplace does not replace an existing one.
        for (auto& piece : kept) {
            segments.emplace(piece.first, std::move(piece.second));
        }
        segments.emplace(write.address, std::move(bytes));
    }
    std::map<uint32_t, std::vector<MemorySegment>> result;
    for (auto& [device, segments] : devices) {
        for (auto& [address, bytes] : segments) {
            result[device].push_back({address, std::move(bytes)});
        }
    }
    return result;
}

std::string ExpectJson(const SampleFile& sample) {
    // The ordered type keeps keys in the order they are added, so equal samples give equal text.
    nlohmann::ordered_json json;
    json["file"] = sample.fileName;
    json["models"] = sample.models;
    json["keyword"] = sample.keyword;
    json["entries"] = nlohmann::ordered_json::array();
    for (const SampleEntry& entry : sample.entries) {
        json["entries"].push_back({{"name", entry.name},
                                   {"compressed", entry.compressed},
                                   {"size", entry.data.size()},
                                   {"crc32", Crc32(entry.data.data(), entry.data.size())}});
    }
    json["devices"] = nlohmann::ordered_json::array();
    for (const SampleDevice& device : sample.devices) {
        nlohmann::ordered_json writes = nlohmann::ordered_json::array();
        // Lists the writes in script order, overlaps and repeats included, unlike the merged view
        // of ExpectedMemory. A device without writes gets an empty array.
        for (const SampleWrite& write : sample.writes) {
            if (write.device != device.number) {
                continue;
            }
            const SampleEntry* entry = FindSampleEntry(sample, write.entry);
            writes.push_back({{"address", write.address},
                              {"length", write.length},
                              {"entry", write.entry},
                              {"offset", write.offset},
                              {"crc32", Crc32(entry->data.data() + write.offset, write.length)}});
        }
        json["devices"].push_back(
            {{"device", device.number}, {"name", device.name}, {"writes", writes}});
    }
    return json.dump(2) + "\n";
}

} // namespace qvz
