#pragma once

#include <cstddef>
#include <string_view>

namespace qvz {

// The script line that starts at a position: up to its line end (CR LF, or a CR or an LF
// alone), which is consumed, or to the script's end.
struct ScriptLine {
    size_t length = 0;   // its bytes before the line end
    char firstByte = 0;  // its first byte; 0 when it has none
    size_t consumed = 0; // the index behind its line end, or the script's end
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
    size_t m_from = 0;    // where the remembered line was first asked for
    size_t m_lineEnd = 0; // its line end, or the text's end
};

} // namespace qvz
