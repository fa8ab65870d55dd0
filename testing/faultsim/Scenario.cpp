/*
 * Turns a seed into one simulated installation run and sets up an instrument for it. MakeScenario
 * takes most choices from a single generator in sequence, so adding, removing or moving a draw
 * changes what later draws give for the same seed. PrepareInstrument applies the result to an
 * instrument; for preloaded memory it relies on GuardedAreas, which reads the areas out of the
 * sample's script. DescribeScenario puts the choices into one line of text.
 */
#include "testing/faultsim/Scenario.h"

#include "datafile/ModelTable.h"
#include "midi/virtual/Rng.h"
#include "testing/faultsim/RateDraw.h"
#include "text/AsciiCase.h"

#include <map>
#include <sstream>

namespace qvz {

namespace {

// Splits at every comma, also one within quotes. The last field is pushed after the loop, so even
// an empty line yields one field and callers may read the first without a check.
std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    for (char c : line) {
        if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(field);
    return fields;
}

// Strips blanks, quotes and carriage returns from both ends only, then lowers the case, so that
// names compare equal however the script quotes or capitalises them. The carriage return matters
// because getline cuts at the line feed alone.
std::string Clean(std::string text) {
    auto blank = [](char c) { return c == ' ' || c == '"' || c == '\r' || c == '\t'; };
    while (!text.empty() && blank(text.back())) {
        text.pop_back();
    }
    size_t from = 0;
    while (from < text.size() && blank(text[from])) {
        ++from;
    }
    return ToLowerAscii(std::string_view(text).substr(from));
}

// Base 16 with or without a 0x prefix: "10" and "0x10" both give 16. Text that does not begin with
// a hex number makes stoul throw.
uint32_t Hex(const std::string& text) {
    return static_cast<uint32_t>(std::stoul(Clean(text), nullptr, 16));
}

} // namespace

Scenario MakeScenario(uint64_t seed) {
    Rng rng(seed, 0);
    Scenario scenario;
    scenario.seed = seed;

    std::vector<std::string> codes;
    for (const std::string& file : ModelDataFileNames()) {
        for (const std::string& code : ModelCodesOf(file)) {
            codes.push_back(code);
        }
    }
    scenario.model = codes[rng.Below(codes.size())];
    std::string fileName;
    // Finds the file that lists the drawn code; if several did, the last would be used.
    for (const std::string& file : ModelDataFileNames()) {
        for (const std::string& code : ModelCodesOf(file)) {
            if (code == scenario.model) {
                fileName = file;
            }
        }
    }

    SampleOptions options;
    options.seed = seed;
    // Six values in ten give entries of 4 to 12 KiB, three give 12 to 40, and one gives 40 to 96.
    const uint64_t size = rng.Below(10);
    options.entryKiB = static_cast<uint32_t>(size < 6   ? rng.Between(4, 12)
                                             : size < 9 ? rng.Between(12, 40)
                                                        : rng.Between(40, 96));
    scenario.sample = MakeSample(fileName, options);
    for (SampleEntry& entry : scenario.sample.entries) {
        entry.compressed = rng.Chance(500);
    }

    // Chance counts in thousandths, so about one run in five gets 1041.
    scenario.languageId = rng.Chance(200) ? 1041 : 1033;
    scenario.thinkMs = static_cast<uint32_t>(rng.Between(100, 3000));
    const uint64_t fill = rng.Below(10);
    // The random byte is drawn only in the last of the ten cases, so the number of draws used up
    // here varies with the fill.
    scenario.fill = fill < 7 ? 0xFF : fill < 9 ? 0x00 : rng.Byte();
    const uint64_t preload = rng.Below(3);
    // Relies on the Preload values being 0 to 2, in the order of the names in DescribeScenario.
    scenario.preload = static_cast<Preload>(preload);
    // May exceed any area's length; PrepareInstrument reduces it modulo the length of each area.
    scenario.preloadIndex = static_cast<uint32_t>(rng.Next() >> 32);
    // Half the time the one byte differs only in its top bit, which the area checksum does
    // not see.
    scenario.preloadMask =
        rng.Chance(500) ? uint8_t{0x80} : static_cast<uint8_t>(rng.Between(1, 255));
    scenario.keywordChecked = rng.Chance(800);
    if (rng.Chance(400)) {
        // A MIDI cable at 31250 baud both ways, and an instrument that takes its time.
        scenario.outByteTimeUs = 320;
        // A byte takes ten bits on the wire with its start and stop bits: 31250 / 10 = 3125 bytes
        // a second, or 320 microseconds each.
        scenario.timing.wireBytesPerSecond = 3125;
        scenario.timing.replyDelayMs = static_cast<uint32_t>(rng.Between(1, 50));
        scenario.timing.flashWriteMs = static_cast<uint32_t>(rng.Below(3000));
    }
    const DrawnRates drawn = DrawFaultRates(rng);
    scenario.rates = drawn.rates;
    scenario.unplugAtModeOn = drawn.unplugAtModeOn;
    scenario.profile = drawn.profile;
    // Must follow the cable draw above, because UseHabits looks at outByteTimeUs to decide whose
    // reply delay counts. The habits come from the seed itself and take nothing from rng.
    UseHabits(scenario, DrawHabits(seed));
    return scenario;
}

void UseHabits(Scenario& scenario, const DriverHabits& habits) {
    scenario.habits = habits;
    // A byte time of zero means no MIDI cable was drawn, and the habits set the reply delay. With
    // a cable, the delay already in the timing stays.
    if (scenario.outByteTimeUs == 0) {
        scenario.timing.replyDelayMs = habits.replyDelayMs;
    }
}

// Walks the script from top to bottom, keeping the device last selected and the entry last opened
// in each slot; an AREA_CHECK line is resolved with what holds at that point. Before any
// SET_UPDATE_DEVICE the device is 0, and opening a slot again affects only later checks.
std::vector<GuardedArea> GuardedAreas(const SampleFile& sample) {
    std::vector<GuardedArea> areas;
    std::map<uint32_t, std::string> slots; // slot -> entry name as stored
    uint32_t device = 0;
    std::istringstream lines(sample.script);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> f = SplitFields(line);
        if (f[0] == "SET_UPDATE_DEVICE" && f.size() >= 2) {
            device = Hex(f[1]);
        } else if (f[0] == "OPEN_DATA_FILE" && f.size() >= 3) {
            for (const SampleEntry& entry : sample.entries) {
                if (Clean(entry.name) == Clean(f[2])) {
                    // Keeps the sample's own spelling of the name, not the script's, for the later
                    // lookup by FindSampleEntry.
                    slots[Hex(f[1])] = entry.name;
                }
            }
        } else if (f[0] == "AREA_CHECK" && f.size() >= 5) {
            // A slot that no matching OPEN_DATA_FILE filled gives an empty entry name here.
            areas.push_back({device, Hex(f[3]), slots[Hex(f[1])], Hex(f[2]), Hex(f[4])});
        }
    }
    return areas;
}

void PrepareInstrument(const Scenario& scenario, VirtualInstrument& instrument) {
    instrument.SetFillValue(scenario.fill);
    instrument.SetTiming(scenario.timing);
    if (scenario.keywordChecked) {
        instrument.SetExpectedKeyword(scenario.sample.keyword);
    }
    if (scenario.preload == Preload::None) {
        return;
    }
    for (const GuardedArea& area : GuardedAreas(scenario.sample)) {
        const SampleEntry* entry = FindSampleEntry(scenario.sample, area.entry);
        // The sum is made in 64 bits because 32 would wrap: offset 0xFFFFFFFF plus length 2 would
        // become 1 and pass. Empty areas are skipped, as the modulo below would otherwise divide
        // by zero.
        if (entry == nullptr || area.length == 0 ||
            uint64_t{area.offset} + area.length > entry->data.size()) {
            continue;
        }
        std::vector<uint8_t> bytes(entry->data.begin() + area.offset,
                                   entry->data.begin() + area.offset + area.length);
        if (scenario.preload == Preload::OneByteOff) {
            // MakeScenario never draws a zero mask, so the XOR always changes the byte. In an area
            // of 1000 bytes, index 2500 picks byte 500.
            bytes[scenario.preloadIndex % bytes.size()] ^= scenario.preloadMask;
        }
        instrument.Poke(static_cast<uint8_t>(area.device), area.address, bytes);
    }
}

std::string DescribeScenario(const Scenario& scenario) {
    // Indexed by the Preload value, so the order must follow the enum.
    static constexpr const char* kPreloads[] = {"none", "equal", "one byte off"};
    std::ostringstream out;
    out << scenario.model << " " << scenario.sample.fileName << ", entries";
    for (const SampleEntry& entry : scenario.sample.entries) {
        out << " " << entry.name << " " << entry.data.size()
            << (entry.compressed ? " lzss" : " plain");
    }
    out << ", language " << scenario.languageId << ", think " << scenario.thinkMs << " ms, fill "
        << static_cast<int>(scenario.fill) << ", preload "
        << kPreloads[static_cast<size_t>(scenario.preload)]
        << (scenario.keywordChecked ? ", keyword checked" : "")
        << (scenario.unplugAtModeOn ? ", unplug at mode on" : "")
        << (scenario.outByteTimeUs != 0 ? ", MIDI wire" : "") << ", " << scenario.profile
        << " faults";
    // Only kinds with a rate above zero are listed, so a run without faults ends at the word
    // "faults".
    for (size_t k = 0; k < kFaultKindCount; ++k) {
        if (scenario.rates.perMille[k] != 0) {
            out << " " << FaultKindName(static_cast<FaultKind>(k)) << "="
                << scenario.rates.perMille[k];
        }
    }
    return out.str();
}

} // namespace qvz
