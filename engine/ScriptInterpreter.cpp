#include "app/InstallerDlg.h"

#include "engine/ScriptReader.h"
#include "engine/ScriptText.h"

#include <algorithm>
#include <string_view>

namespace qvz {

// An empty name makes the next CmdOpenDataFile load the slot afresh and keeps LoadedCopy from
// sharing it. The buffer itself stays until that load replaces it.
void CInstallerDlg::ClearSlots() {
    for (DataSlot& slot : m_slots) {
        slot.name.clear();
        slot.size = 0;
    }
}

void CInstallerDlg::OnScriptBegin() {
    m_scriptPos = 0;
    m_lineScanner.Forget();
    m_lineCounter = LineCounter();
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

namespace {
std::string_view ScriptOf(const CInstallerDlg& dlg) {
    return std::string_view(dlg.m_scriptText)
        .substr(0, std::min<size_t>(dlg.m_scriptLength, dlg.m_scriptText.size()));
}
} // namespace

int CInstallerDlg::ReadScriptLine() {
    return qvz::ReadScriptLine(ScriptOf(*this), m_scriptPos, m_lineScanner);
}

int CInstallerDlg::ReadToken(std::string& token) {
    const int result = ReadScriptToken(ScriptOf(*this), m_scriptPos, token);
    PostEvent(EV_ALL_BAR_POS);
    return result;
}

bool CInstallerDlg::SkipLine() {
    return SkipScriptLine(ScriptOf(*this), m_scriptPos);
}

void CInstallerDlg::OnAreaSame() {
    // An equal area under a pending IF needs no update, so the lines up to ENDIF are skipped.
    if (m_ifState == IF_PENDING) {
        m_ifState = IF_SKIPPING;
    }
    PostScriptStep();
}

void CInstallerDlg::OnAreaDiffers() {
    PostScriptStep();
}

} // namespace qvz
