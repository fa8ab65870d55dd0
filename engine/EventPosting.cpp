#include "app/InstallerDlg.h"

#include "host/WindowIds.h"

namespace qvz {

// The only ways work is handed on: each step posts the next to the window's own queue.

int CInstallerDlg::PostMain(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return m_host.PostToMain(message, wParam, lParam) ? 1 : 0;
}

int CInstallerDlg::PostEvent(uint32_t id) {
    PostMain(kMsgCommand, id, 0);
    return 0;
}

int CInstallerDlg::PostScriptStep() {
    return PostEvent(EV_SCRIPT_STEP);
}

} // namespace qvz
