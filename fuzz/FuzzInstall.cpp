/*
 * Builds the input for whole-install fuzzing and judges the outcome: a data file in memory around
 * a script, a peer that stops answering, a log kept in a string, and checks over a run's
 * transcript and log. A failed check prints what it found to standard error and aborts, which a
 * fuzzer records as a crash. The entries, the log folder and the trace switch are function
 * statics, made at first use and kept for later inputs, while SmallDataFolder builds a new file
 * map on each call.
 */
#include "fuzz/FuzzInstall.h"

#include "instrument/VirtualInstrument.h"
#include "testing/faultsim/Ending.h"
#include "testing/files/WorkFolder.h"
#include "testing/peer/InstrumentPeer.h"
#include "testing/rig/TranscriptJson.h"
#include "testing/samples/SampleData.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace qvz::fuzz {

const std::vector<StoredEntry>& SmallEntries() {
    static const std::vector<StoredEntry> entries = [] {
        struct Shape {
            const char* name;
            size_t size;
            bool compressed;
        };
        const Shape shapes[] = {{"Main.BIN", 600, false}, {"Boot.bin", 300, true},
                                {"Wave.ROM", 2600, true}, {"panel.tbl", 40, false},
                                {"empty.bin", 0, false},  {"Samples.PCM", 5000, true},
                                {"", 20, false}};
        std::vector<StoredEntry> stored;
        uint64_t seed = 1;
        for (const Shape& shape : shapes) {
            // Each entry has a seed of its own, 1 for Main.BIN to 7 for the nameless one, so a
            // shape added in the middle shifts the seeds behind it.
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

std::shared_ptr<const SimFiles> SmallDataFolder(const std::string& script,
                                                const std::vector<std::string>& names) {
    std::vector<StoredEntry> entries;
    for (const StoredEntry& entry : SmallEntries()) {
        // Names match by exact case, so main.bin selects nothing here; a name not found is passed
        // over, and the entries keep the order of SmallEntries.
        if (names.empty() || std::find(names.begin(), names.end(), entry.name) != names.end()) {
            entries.push_back(entry);
        }
    }
    auto files = std::make_shared<SimFiles>();
    (*files)["NV1X.qvz"] = BuildDataFile(script, entries);
    return files;
}

const std::filesystem::path& ProcessLogPath() {
    static const WorkFolder folder({}, "qvz-fuzz-log");
    static const std::filesystem::path path =
        folder.Path().empty() ? std::filesystem::path() : folder.Path() / "QvzInstaller.log";
    return path;
}

Seeds ScriptSeeds() {
    Seeds seeds;
    auto add = [&seeds](const std::string& text) { seeds.emplace_back(text.begin(), text.end()); };
    SampleOptions options;
    options.entryKiB = 4;
    options.bigMiB = 1;
    for (const SampleFile& sample : MakeSamples(options)) {
        add(sample.script);
    }
    add("KEYWORD,\"NV1X-UPDATE\"\r\nSET_UPDATE_MODE_ON\r\nUP_BAUDRATE\r\nSET_UPDATE_DEVICE,0,"
        "MAIN\r\n"
        "OPEN_DATA_FILE,00,main.bin\r\nOPEN_DATA_FILE,1,\"Wave.ROM\"\r\n"
        "UPDATE_BLOCK,100,FFFF,00,10\r\nUPDATE_DEVICE,0,3,01,1\r\nUPDATE_AREA,0,7,0,0,100\r\n"
        "IF\r\nAREA_CHECK,01,0,00000000,80\r\nUPDATE_BLOCK,0,80,01,0\r\nENDIF\r\n"
        "MODEL_NAME,NV10\r\nRESET_BAUDRATE\r\nSET_UPDATE_MODE_OFF");
    add("if\r\narea_check,00,0,0,0\r\n endif\r\nendif,x\r\n; c\r\n# "
        "c\r\n\r\nupdate_block,0,1,00,0");
    add("OPEN_DATA_FILE,31,empty.bin\r\nOPEN_DATA_FILE,32,main.bin\r\nAREA_CHECK,00,0,0");
    // The entry of no name: a slot with data and no name, opened again, sent, compared.
    add("OPEN_DATA_FILE,02,\"\"\r\nOPEN_DATA_FILE,02,\"\"\r\nOPEN_DATA_FILE,02,main.bin\r\n"
        "UPDATE_BLOCK,0,4,02,0");
    add("OPEN_DATA_FILE,02,\"\"\r\nIF\r\nAREA_CHECK,02,0,0,4\r\nENDIF");
    return seeds;
}

// m_instrument must stay declared before m_peer: members are initialised in that order, and the
// peer is built from *m_instrument. Destruction runs in reverse, so the peer goes first.
QuietingInstrument::QuietingInstrument()
    : m_instrument(std::make_unique<VirtualInstrument>("NV10")),
      m_peer(std::make_unique<InstrumentPeer>(*m_instrument)) {}

// Defined here, where VirtualInstrument is complete: the header only declares it, and unique_ptr
// cannot delete an incomplete type.
QuietingInstrument::~QuietingInstrument() = default;

void QuietingInstrument::OnStart(uint64_t nowMs, std::vector<PeerAction>& actions) {
    m_peer->OnStart(nowMs, actions);
}

bool QuietingInstrument::OnMessage(const uint8_t* bytes, size_t length, uint64_t nowMs,
                                   std::vector<PeerAction>& actions) {
    // The count is never reset, not even by OnStart, so a second run on the same object would get
    // only what the first left of the 40.
    if (++m_messages > kMaxRequests) {
        return true;
    }
    return m_peer->OnMessage(bytes, length, nowMs, actions);
}

bool MemoryLogStore::Size(uint64_t& bytes) {
    bytes = m_text->size();
    return true;
}

bool MemoryLogStore::ReadAt(uint64_t offset, char* dst, size_t length) {
    // The offset is tested first, because the subtraction would wrap for an offset past the end.
    // With 100 bytes held, a read of 20 at 90 fails, as only 10 remain, and dst stays untouched.
    if (offset > m_text->size() || length > m_text->size() - offset) {
        return false;
    }
    std::copy_n(m_text->data() + offset, length, dst);
    return true;
}

bool MemoryLogStore::WriteAt(uint64_t offset, const char* src, size_t length) {
    if (offset > m_text->size()) {
        return false;
    }
    // Grows but never shrinks: of 10 bytes, 5 written at 8 make 13, and 3 written at 2 leave 10.
    // An offset equal to the size appends.
    m_text->resize(std::max<size_t>(m_text->size(), offset + length));
    std::copy_n(src, length, m_text->data() + offset);
    return true;
}

bool MemoryLogStore::Truncate(uint64_t bytes) {
    m_text->resize(std::min<size_t>(m_text->size(), bytes));
    return true;
}

void CheckLogText(const std::string& text) {
    const size_t tagEnd = text.find(']');
    if (text.empty()) {
        return;
    }
    if (!text.starts_with("=== [") || tagEnd == std::string::npos || text.back() != '\n') {
        std::fprintf(stderr, "log check: no header, or a last line without its end\n");
        std::abort();
    }
    // The bracket opens at index 4, so for "=== [ab]" tagEnd is 7 and the tag is the 4 characters
    // "[ab]".
    const std::string_view tag(text.data() + 4, tagEnd - 3);
    // Starts behind the header line. The text is known to finish with a line end, so the find
    // below always succeeds.
    for (size_t at = text.find('\n') + 1; at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::string_view line(text.data() + at, end - at);
        if (!line.starts_with(tag)) {
            std::fprintf(stderr, "log check: a line without the run's tag at byte %zu\n", at);
            std::abort();
        }
        for (const char c : line) {
            // Where char is signed, a byte such as C3 would be negative without the cast and pass
            // for a control byte.
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x20 || b == 0x7F) {
                std::fprintf(stderr, "log check: control byte %02X at byte %zu\n", b, at);
                std::abort();
            }
        }
        at = end + 1;
    }
}

void CheckInstall(const std::vector<SimEvent>& transcript) {
    static const bool trace = std::getenv("QVZ_FUZZ_TRACE") != nullptr;
    if (trace) {
        WriteTranscript(std::cerr, transcript);
    }
    CheckRun(transcript);
    CheckSentMessages(transcript);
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
        // The size test comes first because front and back must not be called on an empty vector.
        bool ok = m.size() >= 2 && m.size() <= 4096 && m.front() == 0xF0 && m.back() == 0xF7;
        for (size_t i = 1; ok && i + 1 < m.size(); ++i) {
            // In F0 7D 41 F7 this looks at 7D and 41. An F0 or F7 in the middle fails too, so two
            // messages run together are not taken for one, while a bare F0 F7 passes.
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
