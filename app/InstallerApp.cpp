#include "app/InstallerApp.h"

#include "app/InstallerDlg.h"

namespace qvz {

bool CInstallerApp::InitInstance(bool* ranDialog) {
    if (ranDialog != nullptr) {
        *ranDialog = false;
    }
    // Create-or-detect in one step: two copies started at the same instant cannot both run.
    if (!m_host.CreateInstanceGuard(kInstanceGuardName)) {
        m_exitStatus = ExitStatusOf(RunEnding::AnotherCopyRunning);
        return false;
    }
    CInstallerDlg dialog(m_host, m_midi);
    m_host.RunModal(dialog);
    m_exitStatus = dialog.ExitStatus();
    if (ranDialog != nullptr) {
        *ranDialog = true;
    }
    return false;
}

} // namespace qvz
