#pragma once

#include <cstddef>
#include <string_view>

namespace qvz {

// The script line that starts at a position: up to its LF (consumed) or the script's end, CRs
// dropped.
struct ScriptLine {
    size_t length = 0;   // its bytes other than CR
    char firstByte = 0;  // its first byte other than CR; 0 when it has none
    size_t consumed = 0; // the index behind its LF, or the script's end
};

// Finds script lines, remembering the last line it went through: the steps of one long
// command line (a command and further tokens behind its commas, each read as a line of its
// own) then cost that line once in all, not once per step. Positions that go back, or another
// text, start afresh.
class ScriptLineScanner {
public:
    ScriptLine Scan(std::string_view text, size_t pos);
    void Forget() { m_valid = false; }

private:
    bool m_valid = false;
    const char* m_text = nullptr;
    size_t m_size = 0;
    size_t m_from = 0;    // where the remembered line was last asked for
    size_t m_lineEnd = 0; // its LF, or the text's end
    size_t m_length = 0;  // bytes other than CR in [m_from, m_lineEnd)
    size_t m_firstAt = 0; // the first byte other than CR at or behind m_from, or m_lineEnd
};

} // namespace qvz
