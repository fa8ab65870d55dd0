#include "engine/ScriptLines.h"

#include "engine/ScriptText.h"

namespace qvz {

ScriptLine ScriptLineScanner::Scan(std::string_view text, size_t pos) {
    const bool remembered = m_valid && text.data() == m_text && text.size() == m_size &&
                            pos >= m_from && pos <= m_lineEnd;
    if (!remembered) {
        m_valid = true;
        m_text = text.data();
        m_size = text.size();
        m_from = pos;
        size_t i = pos;
        while (i < text.size() && LineEndLength(text, i) == 0) {
            ++i;
        }
        m_lineEnd = i;
    }
    // No line end lies between pos and m_lineEnd, so the line from pos ends there too.
    ScriptLine line;
    line.length = m_lineEnd - pos;
    line.firstByte = line.length != 0 ? text[pos] : '\0';
    line.consumed = m_lineEnd + LineEndLength(text, m_lineEnd);
    return line;
}

} // namespace qvz
