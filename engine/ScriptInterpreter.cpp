#include "app/InstallerDlg.h"

#include "engine/ScriptLines.h"
#include "engine/ScriptText.h"

#include <algorithm>
#include <climits>
#include <string_view>

namespace qvz {

void CInstallerDlg::ClearSlots() {
    for (DataSlot& slot : m_slots) {
        slot.name.clear();
        slot.size = 0;
    }
}

void CInstallerDlg::OnScriptBegin() {
    m_scriptPos = 0;
    m_lineScanner.Forget();
    PostScriptStep();
}

void CInstallerDlg::OnScriptStep() {
    m_lineStart = m_scriptPos;
    const int n = ReadScriptLine();
    if (n == 0) {
        PostScriptStep();
        return;
    }
    if (n < 0) {
        PostEvent(EV_SCRIPT_END);
        return;
    }
    std::string first;
    const int r = ReadToken(first);
    if (r == TOKEN_BARE_LF) {
        ShowScriptError();
        return;
    }
    const int k = FindKeyword(first);
    if (m_ifState == IF_SKIPPING) {
        if (k == KW_ENDIF) {
            m_ifState = IF_NONE;
        } else if (r != TOKEN_EOL && !SkipLine()) {
            // As it would be were the area different: a data file must not work only on an
            // instrument that already holds the area.
            ShowScriptError();
            return;
        }
        PostScriptStep();
        return;
    }
    switch (k) {
    case KW_KEYWORD:
        CmdKeyword();
        break;
    case KW_SET_UPDATE_MODE_ON:
        CmdModeOn();
        break;
    case KW_SET_UPDATE_MODE_OFF:
        CmdModeOff();
        break;
    case KW_UP_BAUDRATE:
        CmdBaudUp();
        break;
    case KW_RESET_BAUDRATE:
        CmdBaudReset();
        break;
    case KW_MODEL_NAME:
        CmdModelName();
        break;
    case KW_SET_UPDATE_DEVICE:
        CmdSetDevice();
        break;
    case KW_OPEN_DATA_FILE:
        CmdOpenDataFile();
        break;
    case KW_UPDATE_DEVICE:
        UpdateDevice();
        break;
    case KW_UPDATE_BLOCK:
        UpdateBlock();
        break;
    case KW_UPDATE_AREA:
        UpdateArea();
        break;
    case KW_IF:
        m_ifState = IF_PENDING;
        PostScriptStep();
        break;
    case KW_AREA_CHECK:
        CmdAreaCheck();
        break;
    default: // ENDIF outside skipping, and any token that is no keyword
        PostScriptStep();
        break;
    }
}

int CInstallerDlg::ReadScriptLine() {
    if (m_scriptPos >= m_scriptLength) {
        return -1;
    }
    const size_t end = std::min<size_t>(m_scriptLength, m_scriptText.size());
    const ScriptLine line =
        m_lineScanner.Scan(std::string_view(m_scriptText).substr(0, end), m_scriptPos);
    if (line.length == 0 || line.firstByte == '#' || line.firstByte == ';') {
        m_scriptPos = static_cast<uint32_t>(line.consumed);
        return 0;
    }
    // A line of 2^31 bytes or more must still read as a line, never as the script's end.
    return static_cast<int>(std::min<size_t>(line.length, INT_MAX));
}

int CInstallerDlg::ReadToken(std::string& token) {
    token.clear();
    const std::string_view script(m_scriptText.data(),
                                  std::min<size_t>(m_scriptLength, m_scriptText.size()));
    int result = TOKEN_END;
    while (m_scriptPos < script.size()) {
        const char c = script[m_scriptPos];
        if (c == ',') {
            result = TOKEN_COMMA;
            break;
        }
        if (c == '\r') {
            result = TOKEN_EOL;
            break;
        }
        if (c == '\n') {
            result = TOKEN_BARE_LF; // no CR before it: the caller stops with "Script Error."
            break;
        }
        token.push_back(c);
        ++m_scriptPos;
    }
    // Past the line end (CR LF, or a CR alone), past the comma or the bare LF, or one beyond
    // the end.
    m_scriptPos +=
        result == TOKEN_EOL ? static_cast<uint32_t>(LineEndLength(script, m_scriptPos)) : 1;
    PostEvent(EV_ALL_BAR_POS);
    return result;
}

bool CInstallerDlg::SkipLine() {
    const std::string_view script(m_scriptText.data(),
                                  std::min<size_t>(m_scriptLength, m_scriptText.size()));
    while (m_scriptPos < script.size()) {
        if (const size_t lineEnd = LineEndLength(script, m_scriptPos); lineEnd != 0) {
            const bool bareLf = script[m_scriptPos] == '\n';
            m_scriptPos += static_cast<uint32_t>(lineEnd);
            return !bareLf;
        }
        ++m_scriptPos;
    }
    return true;
}

void CInstallerDlg::OnAreaSame() {
    if (m_ifState == IF_PENDING) {
        m_ifState = IF_SKIPPING;
    }
    PostScriptStep();
}

void CInstallerDlg::OnAreaDiffers() {
    PostScriptStep();
}

} // namespace qvz
