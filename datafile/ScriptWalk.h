#pragma once

// The walk of a script as the installer reads it, for the check of the script (ScriptCheck.h):
// the reading, the findings at the line in progress, and what each command leaves in the
// slots. Only the authoring library's own files include this.

#include "datafile/Container.h"
#include "datafile/ScriptCheck.h"
#include "engine/ScriptReader.h"
#include "engine/ScriptText.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvz {

// A token of the script in a finding: escaped, and cut short after its first 40 bytes.
std::string Quoted(std::string_view token);

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& items);

// What a slot holds when the lines before have run, as far as the file tells.
struct SlotUse {
    bool opened = false;
    uint32_t line = 0;
    std::string name;
    std::optional<uint32_t> size; // unset when its load fails
    uint32_t entryAt = 0;
};

// Reads the script line by line as the installer does, every line as if it ran (an IF's lines
// too), and gathers what an author should know at each.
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

} // namespace qvz
