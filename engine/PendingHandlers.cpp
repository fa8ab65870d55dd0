// Temporary: weak empty handlers so that the installer links while the script, transfer and
// loader parts are written. Each real definition replaces its weak one; this file goes away
// when all are in.
#include "app/InstallerDlg.h"

#define QVZ_PENDING __attribute__((weak))

namespace qvz {

QVZ_PENDING void CInstallerDlg::OnOpenDataFile() {}
QVZ_PENDING void CInstallerDlg::ClearSlots() {}
QVZ_PENDING void CInstallerDlg::OnScriptBegin() {}
QVZ_PENDING void CInstallerDlg::OnScriptStep() {}
QVZ_PENDING void CInstallerDlg::OnAreaSame() {}
QVZ_PENDING void CInstallerDlg::OnAreaDiffers() {}
QVZ_PENDING void CInstallerDlg::OnAckBlockHeader() {}
QVZ_PENDING void CInstallerDlg::OnBlockBegin() {}
QVZ_PENDING void CInstallerDlg::OnSendPacket() {}
QVZ_PENDING void CInstallerDlg::OnAckPacket() {}
QVZ_PENDING void CInstallerDlg::OnResendPacket() {}
QVZ_PENDING void CInstallerDlg::OnWriteBlock() {}
QVZ_PENDING void CInstallerDlg::OnAckWriteBlock() {}
QVZ_PENDING void CInstallerDlg::OnBlockCheck() {}
QVZ_PENDING void CInstallerDlg::OnBlockSum() {}
QVZ_PENDING void CInstallerDlg::OnAreaRead() {}
QVZ_PENDING void CInstallerDlg::OnAreaData() {}
QVZ_PENDING void CInstallerDlg::OnAreaCompare() {}

} // namespace qvz
