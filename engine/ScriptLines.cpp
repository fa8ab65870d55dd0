#include "engine/ScriptLines.h"

namespace qvz {

ScriptLine ScriptLineScanner::Scan(std::string_view text, size_t pos) {
    const bool remembered = m_valid && text.data() == m_text && text.size() == m_size &&
                            pos >= m_from && pos <= m_lineEnd;
    if (!remembered) {
        m_valid = true;
        m_text = text.data();
        m_size = text.size();
        m_from = pos;
        m_length = 0;
        m_firstAt = SIZE_MAX;
        size_t i = pos;
        for (; i < text.size() && text[i] != '\n'; ++i) {
            if (text[i] != '\r') {
                m_firstAt = m_length == 0 ? i : m_firstAt;
                ++m_length;
            }
        }
        m_lineEnd = i;
        m_firstAt = m_length == 0 ? m_lineEnd : m_firstAt;
    } else {
        // Each byte is passed once here and once by the first-byte search below, whatever the
        // number of steps the line takes.
        for (size_t i = m_from; i < pos; ++i) {
            m_length -= text[i] != '\r' ? 1 : 0;
        }
        m_from = pos;
        if (m_firstAt < pos) {
            m_firstAt = pos;
            while (m_firstAt < m_lineEnd && text[m_firstAt] == '\r') {
                ++m_firstAt;
            }
        }
    }
    ScriptLine line;
    line.length = m_length;
    line.firstByte = m_firstAt < m_lineEnd ? text[m_firstAt] : '\0';
    line.consumed = m_lineEnd < text.size() ? m_lineEnd + 1 : m_lineEnd;
    return line;
}

} // namespace qvz
