#include "datafile/ScriptCheck.h"

#include "datafile/Lzss.h"
#include "datafile/ModelTable.h"
#include "engine/ScriptReader.h"
#include "engine/ScriptText.h"
#include "protocol/Protocol.h"
#include "text/AsciiCase.h"
#include "text/EscapedText.h"
#include "text/HexNumbers.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <optional>

namespace qvz {

namespace {

constexpr size_t kShownTokenBytes = 40;
constexpr size_t kListedLines = 8;

// A token of the script in a finding: escaped, and cut short after kShownTokenBytes.
std::string Quoted(std::string_view token) {
    const bool cut = token.size() > kShownTokenBytes;
    return "\"" + EscapeText(token.substr(0, kShownTokenBytes)) + (cut ? "..." : "") + "\"";
}

// What a slot holds when the lines before have run, as far as the file tells.
struct SlotUse {
    bool opened = false;
    uint32_t line = 0;
    std::string name;
    std::optional<uint32_t> size; // unset when its load fails
    uint32_t entryAt = 0;
};

class ScriptWalk {
public:
    ScriptWalk(std::string_view script, const DataImage& image, uint32_t entriesOffset,
               const std::vector<EntryName>& entries)
        : m_script(script), m_image(image), m_entriesOffset(entriesOffset), m_entries(entries) {}

    void Run();
    std::vector<Finding>& Findings() { return m_findings; }
    const std::vector<std::pair<uint32_t, std::string>>& ModelNames() const { return m_modelNames; }

private:
    // --- Reading, as the installer reads ---
    uint32_t LineOf(size_t pos);
    int Token(std::string& token, const char* what);
    int Hex(uint32_t& value, const char* what);
    // True (with its finding) when an argument the command needs is not there.
    bool Missing(int result, const char* what);
    // Reads numeric arguments in order; false (with its finding) at the first missing one.
    // `result`: how the last token read ended.
    using Argument = std::pair<uint32_t*, const char*>;
    bool Arguments(std::initializer_list<Argument> arguments, int& result);
    // False (with its finding) for a slot past the last.
    bool InRange(uint32_t slotNo);
    void OffsetPastSlot(uint32_t offset, uint32_t slotNo, uint32_t size);

    // --- Findings at the line in progress ---
    void Add(const char* kind, const std::string& text) {
        m_findings.push_back({m_line, kind, text});
    }
    void Stop(const std::string& text) {
        Add("script-error", Command() + ": " + text +
                                ": the installer stops here with \"Script "
                                "Error.\"");
    }
    void LoadFails(const std::string& text) {
        Add("load-failure", "OPEN_DATA_FILE: " + text + ": the run ends here");
    }
    void BareLf();
    std::string Command() const { return std::string(KeywordName(m_keyword)); }

    // --- The commands; each returns how its last token ended ---
    int Step(int keyword, const std::string& first, int firstResult);
    int Keyword();
    int ModelName();
    int SetDevice();
    int OpenDataFile();
    int UpdateDevice();
    int UpdateBlock();
    int UpdateArea();
    int AreaCheck();
    void Load(SlotUse& slot, const std::string& name);
    // False (with its finding) when the slot is not opened before this line.
    bool Opened(uint32_t slotNo, const SlotUse& slot);
    uint64_t SlotBytesHeld() const;
    void Finish();

    std::string_view m_script;
    DataImage m_image;
    uint32_t m_entriesOffset;
    const std::vector<EntryName>& m_entries;

    uint32_t m_pos = 0;
    ScriptLineScanner m_scanner;
    size_t m_countedTo = 0;
    uint32_t m_countedLine = 1;
    uint32_t m_line = 0;
    int m_keyword = kKeywordNone;
    // The line's own end came before the command had read all its arguments.
    bool m_lineEnded = false;
    bool m_crossingReported = false;

    // A comma ended the last command: the next step reads the rest of its line as a line.
    bool m_restPending = false;
    bool m_inRest = false;    // the step in progress reads such a rest
    std::string m_restOf;     // the command whose line it is
    bool m_restQuiet = false; // said once a line, and not after a token that is no command

    std::array<SlotUse, kSlotCount> m_slots{};
    uint32_t m_ifLine = 0; // the IF in force, 0 when none
    bool m_ifCompared = false;
    uint32_t m_firstBareLf = 0;
    std::vector<uint32_t> m_moreBareLf;
    std::vector<std::pair<uint32_t, std::string>> m_modelNames;
    std::vector<Finding> m_findings;
};

uint32_t ScriptWalk::LineOf(size_t pos) {
    while (m_countedTo < pos && m_countedTo < m_script.size()) {
        const size_t lineEnd = LineEndLength(m_script, m_countedTo);
        m_countedLine += lineEnd != 0 ? 1 : 0;
        m_countedTo += lineEnd != 0 ? lineEnd : 1;
    }
    return m_countedLine;
}

int ScriptWalk::Token(std::string& token, const char* what) {
    const uint32_t at = m_pos;
    const int result = ReadScriptToken(m_script, m_pos, token);
    if (m_lineEnded && !m_crossingReported && !(result == TOKEN_END && token.empty())) {
        m_crossingReported = true;
        Add("arguments", Command() + " has fewer arguments on its line than it reads: its " + what +
                             " is taken from line " + std::to_string(LineOf(at)) + ", " +
                             Quoted(token) + ", which then does not run as written");
    }
    m_lineEnded = m_lineEnded || result == TOKEN_EOL;
    return result;
}

int ScriptWalk::Hex(uint32_t& value, const char* what) {
    std::string token;
    const int result = Token(token, what);
    value = ParseHex(TrimArgument(token));
    return result;
}

bool ScriptWalk::Missing(int result, const char* what) {
    if (result == TOKEN_BARE_LF) {
        BareLf();
        return true;
    }
    if (result == TOKEN_END) {
        Stop(std::string("its ") + what + " runs to the script's end, with no line end after it");
        return true;
    }
    return false;
}

void ScriptWalk::BareLf() {
    if (m_firstBareLf == 0) {
        m_firstBareLf = m_line;
        Add("script-error", "the line ends with LF alone (no CR before it): the installer "
                            "stops here with \"Script Error.\"");
    } else if (m_moreBareLf.empty() || m_moreBareLf.back() != m_line) {
        m_moreBareLf.push_back(m_line);
    }
}

void ScriptWalk::Run() {
    for (;;) {
        const uint32_t start = m_pos;
        const int n = ReadScriptLine(m_script, m_pos, m_scanner);
        if (n < 0) {
            break;
        }
        if (n == 0) {
            m_restPending = false; // its line end is behind it
            continue;
        }
        m_line = LineOf(start);
        m_keyword = kKeywordNone;
        std::string first;
        const int r = ReadScriptToken(m_script, m_pos, first);
        const bool rest = m_restPending;
        m_restPending = false;
        if (r == TOKEN_BARE_LF) {
            BareLf();
            continue;
        }
        const int k = FindKeyword(first);
        if (rest && k != kKeywordNone) {
            Add("runs-as-command", Quoted(first) + " after the arguments of " + m_restOf +
                                       " is carried out as a command of its own");
        } else if (rest && !m_restQuiet) {
            Add("ignored", Quoted(first) + " after the arguments of " + m_restOf +
                               " is read as a line of its own, and ignored");
        }
        m_restQuiet = m_restQuiet || rest;
        m_inRest = rest;
        m_keyword = k;
        m_lineEnded = r == TOKEN_EOL;
        m_crossingReported = false;
        if (Step(k, first, r) == TOKEN_COMMA) {
            if (!rest) {
                m_restOf = k == kKeywordNone ? Quoted(first) : Command();
                m_restQuiet = k == kKeywordNone;
            }
            m_restPending = true;
        }
    }
    Finish();
}

int ScriptWalk::Step(int keyword, const std::string& first, int firstResult) {
    switch (keyword) {
    case KW_KEYWORD:
        return Keyword();
    case KW_MODEL_NAME:
        return ModelName();
    case KW_SET_UPDATE_DEVICE:
        return SetDevice();
    case KW_OPEN_DATA_FILE:
        return OpenDataFile();
    case KW_UPDATE_DEVICE:
        return UpdateDevice();
    case KW_UPDATE_BLOCK:
        return UpdateBlock();
    case KW_UPDATE_AREA:
        return UpdateArea();
    case KW_AREA_CHECK:
        return AreaCheck();
    case KW_IF:
        if (m_ifLine != 0) {
            Add("if-block", "IF inside the IF of line " + std::to_string(m_ifLine) +
                                ": IF blocks do not nest, the first ENDIF ends both");
        }
        m_ifLine = m_line;
        m_ifCompared = false;
        return firstResult;
    case KW_ENDIF:
        if (m_ifLine == 0) {
            Add("if-block", "ENDIF without an IF before it: it has no effect");
        } else if (!m_ifCompared) {
            Add("if-block", "no AREA_CHECK between the IF of line " + std::to_string(m_ifLine) +
                                " and this ENDIF: the IF stays pending, and a later AREA_CHECK "
                                "that finds equal bytes skips up to the next ENDIF");
        }
        m_ifLine = 0;
        return firstResult;
    case kKeywordNone: {
        std::string hint;
        if (const int trimmed = FindKeyword(TrimArgument(first)); trimmed != kKeywordNone) {
            hint = " (the blanks around " + std::string(KeywordName(trimmed)) +
                   " keep it from being the command)";
        }
        if (!m_inRest) {
            Add("ignored", Quoted(first) + " is no command: the installer ignores it" + hint);
        }
        return firstResult;
    }
    default: // SET_UPDATE_MODE_ON, SET_UPDATE_MODE_OFF, UP_BAUDRATE, RESET_BAUDRATE
        return firstResult;
    }
}

int ScriptWalk::Keyword() {
    std::string value;
    const int r = Token(value, "text");
    if (r == TOKEN_BARE_LF) {
        BareLf();
        return r;
    }
    value = RemoveQuotes(value);
    if (r == TOKEN_END) {
        Add("keyword", "KEYWORD is the script's last line: its text runs to the script's end, "
                       "and the installer takes the keyword as empty");
        value.clear();
    }
    if (value.size() > kMaxKeywordLength) {
        Stop("its text has " + std::to_string(value.size()) + " bytes, more than the " +
             std::to_string(kMaxKeywordLength) + " an Update mode on request carries");
    } else if (std::any_of(value.begin(), value.end(),
                           [](char c) { return static_cast<uint8_t>(c) > 0x7F; })) {
        Stop("its text holds a byte above 7F, which SysEx cannot carry");
    }
    return r;
}

int ScriptWalk::ModelName() {
    std::string value;
    const int r = Token(value, "model name");
    if (r == TOKEN_BARE_LF) {
        BareLf();
        return r;
    }
    m_modelNames.emplace_back(m_line, UnquoteArgument(value));
    return r;
}

int ScriptWalk::SetDevice() {
    uint32_t device = 0;
    const int r1 = Hex(device, "device number");
    if (Missing(r1, "device number")) {
        return r1;
    }
    std::string name;
    const int r2 = Token(name, "device name");
    if (Missing(r2, "device name")) {
        return r2;
    }
    if (device > 0x7F) {
        Stop("device number " + HexNumber(device) + " is above 7F");
    }
    return r2;
}

int ScriptWalk::OpenDataFile() {
    uint32_t slotNo = 0;
    const int r1 = Hex(slotNo, "slot number");
    if (r1 == TOKEN_BARE_LF) {
        BareLf();
        return r1;
    }
    std::string entry;
    const int r2 = Token(entry, "entry name");
    if (r2 == TOKEN_BARE_LF) {
        BareLf();
        return r2;
    }
    if (!InRange(slotNo)) {
        return r2;
    }
    SlotUse& slot = m_slots[slotNo];
    const std::string name = ToLowerAscii(UnquoteArgument(entry));
    if (slot.opened) {
        if (slot.name != name) {
            Add("not-loaded", "slot " + HexNumber(slotNo) + " already holds " + Quoted(slot.name) +
                                  " (line " + std::to_string(slot.line) + "): " + Quoted(name) +
                                  " is not loaded, the slot is only rewound");
        }
        return r2;
    }
    slot.opened = true;
    slot.line = m_line;
    slot.name = name;
    Load(slot, name);
    return r2;
}

uint64_t ScriptWalk::SlotBytesHeld() const {
    uint64_t held = 0;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const SlotUse& slot = m_slots[i];
        const auto sameEntry = [&slot](const SlotUse& other) {
            return other.size && other.entryAt == slot.entryAt;
        };
        if (slot.size && std::none_of(m_slots.begin(), m_slots.begin() + i, sameEntry)) {
            held += *slot.size;
        }
    }
    return held;
}

// As the loader finds and loads the entry: the first whose lower-cased name is `name`.
void ScriptWalk::Load(SlotUse& slot, const std::string& name) {
    DataImage image = m_image;
    if (!FindEntry(image, m_entriesOffset, name)) {
        LoadFails("no entry is named " + Quoted(name) + " (names are compared in small letters)");
        return;
    }
    std::vector<std::string> same;
    for (const EntryName& e : m_entries) {
        if (ToLowerAscii(e.name) == name) {
            same.push_back(Quoted(e.name));
        }
    }
    if (same.size() > 1) {
        std::string names;
        for (size_t i = 0; i < same.size(); ++i) {
            names += (i == 0 ? "" : i + 1 == same.size() ? " and " : ", ") + same[i];
        }
        Add("ambiguous-entry", "entries " + names + " are one name to the installer, which " +
                                   "compares names in small letters: it loads the first, " +
                                   same.front());
    }
    const uint32_t length = ReadU32BE(image);
    const uint32_t dataAt = image.cursor;
    slot.entryAt = dataAt;
    for (const SlotUse& other : m_slots) {
        if (&other != &slot && other.size && other.entryAt == dataAt) {
            slot.size = other.size; // loaded once, shared
            return;
        }
    }
    uint32_t size = length;
    if (IsCompressed(image, dataAt)) {
        const bool expands = length >= kCompressedHeaderBytes &&
                             uint64_t{dataAt} + length <= image.size &&
                             LzssSizeFitsU32(image.data + dataAt + kCompressedHeaderBytes,
                                             length - kCompressedHeaderBytes);
        if (!expands) {
            LoadFails("compressed entry " + Quoted(name) + " cannot be expanded");
            return;
        }
        size = GetDecodedSize(image, length);
    } else if (uint64_t{dataAt} + length > image.size) {
        LoadFails("the data of entry " + Quoted(name) + " reach past the end of the file");
        return;
    }
    if (SlotBytesHeld() + size > kSlotMemoryLimitBytes) {
        Add("load-failure", "OPEN_DATA_FILE: the slots would hold " +
                                std::to_string(SlotBytesHeld() + size) +
                                " bytes together, more than their 256 MiB: \"Memory is "
                                "insufficient.\" and the run ends here");
        return;
    }
    if (size == 0 && !IsCompressed(image, dataAt)) {
        LoadFails("entry " + Quoted(name) + " holds no data");
        return;
    }
    slot.size = size;
}

bool ScriptWalk::Opened(uint32_t slotNo, const SlotUse& slot) {
    if (!slot.opened) {
        Add("skipped", Command() + " on slot " + HexNumber(slotNo) +
                           ", which no OPEN_DATA_FILE before this line opens: the installer "
                           "skips the line" +
                           (m_keyword == KW_AREA_CHECK ? " without a compare, so the lines it "
                                                         "guards run"
                                                       : " and writes nothing"));
        return false;
    }
    if (slot.size && *slot.size == 0) {
        Add("skipped", Command() + " on slot " + HexNumber(slotNo) + ", whose entry " +
                           Quoted(slot.name) +
                           " expands to no bytes: the installer skips the "
                           "line");
        return false;
    }
    return true;
}

bool ScriptWalk::Arguments(std::initializer_list<Argument> arguments, int& result) {
    for (const auto& [value, what] : arguments) {
        result = Hex(*value, what);
        if (Missing(result, what)) {
            return false;
        }
    }
    return true;
}

bool ScriptWalk::InRange(uint32_t slotNo) {
    if (!IsSlotNumber(slotNo)) {
        Stop("slot " + HexNumber(slotNo) + " is past the last slot, " + HexNumber(kSlotCount - 1));
        return false;
    }
    return true;
}

void ScriptWalk::OffsetPastSlot(uint32_t offset, uint32_t slotNo, uint32_t size) {
    Stop("offset " + HexNumber(offset) + " is at or past the end of slot " + HexNumber(slotNo) +
         "'s " + std::to_string(size) + " bytes");
}

int ScriptWalk::UpdateDevice() {
    uint32_t address = 0, blockSize = 0, slotNo = 0, offset = 0;
    int r = TOKEN_END;
    if (!Arguments({{&address, "address"}, {&blockSize, "block size"}, {&slotNo, "slot number"}},
                   r) ||
        !InRange(slotNo)) {
        return r;
    }
    if (r == TOKEN_COMMA && !Arguments({{&offset, "offset"}}, r)) {
        return r;
    }
    const SlotUse& slot = m_slots[slotNo];
    if (!Opened(slotNo, slot) || !slot.size) {
        return r;
    }
    if (offset >= *slot.size) {
        OffsetPastSlot(offset, slotNo, *slot.size);
    } else if (blockSize == 0) {
        Stop("block size 0");
    }
    return r;
}

int ScriptWalk::UpdateBlock() {
    uint32_t address = 0, length = 0, slotNo = 0, offset = 0;
    int r = TOKEN_END;
    if (!Arguments({{&address, "address"}, {&length, "length"}, {&slotNo, "slot number"}}, r) ||
        !InRange(slotNo) || !Arguments({{&offset, "offset"}}, r)) {
        return r;
    }
    const SlotUse& slot = m_slots[slotNo];
    if (Opened(slotNo, slot) && slot.size && offset >= *slot.size) {
        OffsetPastSlot(offset, slotNo, *slot.size);
    }
    return r;
}

int ScriptWalk::UpdateArea() {
    uint32_t address = 0, blockSize = 0, unused = 0, offset = 0, length = 0;
    const std::pair<uint32_t*, const char*> leading[] = {
        {&address, "address"}, {&blockSize, "block size"}, {&unused, "third argument"}};
    int r = TOKEN_END;
    for (const auto& [value, what] : leading) {
        r = Hex(*value, what);
        if (Missing(r, what)) {
            return r;
        }
        if (r != TOKEN_COMMA) {
            Stop(std::string("its line ends after its ") + what +
                 ", where five arguments must follow one another");
            return r;
        }
    }
    if (!Arguments({{&offset, "offset"}, {&length, "length"}}, r)) {
        return r;
    }
    // UPDATE_AREA takes its data from slot 0, and judges the range before it looks whether
    // anything is loaded there.
    const SlotUse& slot = m_slots[0];
    if (slot.opened && !slot.size) {
        return r;
    }
    const uint32_t size = slot.size.value_or(0);
    if (uint64_t{offset} + length > size) {
        Stop("offset " + HexNumber(offset) + " and length " + HexNumber(length) +
             " reach past slot 0's " + std::to_string(size) + " bytes" +
             (slot.opened ? "" : " (no OPEN_DATA_FILE before this line opens slot 0)"));
        return r;
    }
    if (!Opened(0, slot)) {
        return r;
    }
    if (length == 0 || blockSize == 0) {
        Stop(length == 0 ? "length 0" : "block size 0");
    }
    return r;
}

int ScriptWalk::AreaCheck() {
    uint32_t slotNo = 0, offset = 0, address = 0, length = 0;
    int r = TOKEN_END;
    if (!Arguments({{&slotNo, "slot number"},
                    {&offset, "offset"},
                    {&address, "address"},
                    {&length, "length"}},
                   r) ||
        !InRange(slotNo)) {
        return r;
    }
    if (m_ifLine == 0) {
        Add("if-block", "AREA_CHECK outside IF ... ENDIF: it guards no lines (unless an "
                        "earlier IF is still pending, when an equal compare skips up to the "
                        "next ENDIF)");
    }
    m_ifCompared = true;
    const SlotUse& slot = m_slots[slotNo];
    if (!Opened(slotNo, slot) || !slot.size) {
        return r;
    }
    if (length > kMaxAreaBytes) {
        Stop("length " + HexNumber(length) + " is more than the " + HexNumber(kMaxAreaBytes) +
             " bytes one Area data reply carries");
    } else if (uint64_t{offset} + length > *slot.size) {
        Stop("offset " + HexNumber(offset) + " and length " + HexNumber(length) +
             " reach past slot " + HexNumber(slotNo) + "'s " + std::to_string(*slot.size) +
             " bytes");
    }
    return r;
}

void ScriptWalk::Finish() {
    if (m_ifLine != 0) {
        m_findings.push_back(
            {m_ifLine, "if-block",
             "IF without an ENDIF after it: when its compare finds equal bytes, every line to "
             "the script's end is skipped"});
    }
    if (!m_moreBareLf.empty()) {
        std::string lines;
        for (size_t i = 0; i < m_moreBareLf.size() && i < kListedLines; ++i) {
            lines += (i == 0 ? "" : ", ") + std::to_string(m_moreBareLf[i]);
        }
        if (m_moreBareLf.size() > kListedLines) {
            lines += ", ...";
        }
        m_findings.push_back({m_moreBareLf.front(), "line-ends",
                              std::to_string(m_moreBareLf.size()) + " more line" +
                                  (m_moreBareLf.size() == 1 ? " ends" : "s end") +
                                  " with LF alone (" + lines + ")"});
    }
}

// The table's spelling of `fileName`, compared ignoring case as the lookup does; empty when
// no row names it.
std::string TableFileName(std::string_view fileName) {
    for (const std::string& name : ModelDataFileNames()) {
        if (EqualIgnoringAsciiCase(name, fileName)) {
            return name;
        }
    }
    return {};
}

std::string FileOfModel(const std::string& code) {
    for (const std::string& name : ModelDataFileNames()) {
        const std::vector<std::string> codes = ModelCodesOf(name);
        if (std::find(codes.begin(), codes.end(), code) != codes.end()) {
            return name;
        }
    }
    return {};
}

std::string Listed(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    }
    return text;
}

void CheckModels(std::string_view fileName,
                 const std::vector<std::pair<uint32_t, std::string>>& modelNames,
                 std::vector<Finding>& findings) {
    const std::string tableName = TableFileName(fileName);
    if (tableName.empty()) {
        findings.push_back({0, "model",
                            Quoted(fileName) +
                                " is no data file name of the model table: the "
                                "installer never opens this file (it looks for " +
                                Listed(ModelDataFileNames()) + ")"});
    }
    for (const auto& [line, code] : modelNames) {
        const std::string served = FileOfModel(code);
        if (served.empty()) {
            findings.push_back({line, "model",
                                "MODEL_NAME " + Quoted(code) +
                                    " is no model of the model "
                                    "table (model codes count letter "
                                    "case)"});
        } else if (!tableName.empty() && served != tableName) {
            findings.push_back({line, "model",
                                "MODEL_NAME " + Quoted(code) + " is served by " + served +
                                    ", not by this file: the installer gives " + tableName +
                                    " to " + Listed(ModelCodesOf(tableName))});
        }
    }
}

} // namespace

std::vector<Finding> CheckScript(std::string_view script, const DataImage& image,
                                 uint32_t entriesOffset, const std::vector<EntryName>& entries,
                                 std::string_view fileName) {
    ScriptWalk walk(script, image, entriesOffset, entries);
    walk.Run();
    std::vector<Finding> findings = std::move(walk.Findings());
    if (script.empty()) {
        findings.push_back({0, "empty-script",
                            "the script is empty: the installer runs no command and reports "
                            "a completed install"});
    }
    if (!fileName.empty()) {
        CheckModels(fileName, walk.ModelNames(), findings);
    }
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return findings;
}

} // namespace qvz
