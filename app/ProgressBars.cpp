/*
 * Shows progress on two bars: one is set to the absolute script position, the other advances by
 * packet sizes. Each bar's init call sets the range that its later updates count against.
 */
#include "app/InstallerDlg.h"

#include "host/WindowIds.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qvz {

namespace {
// Larger values stop at the top instead of turning negative: 3000000000 becomes 2147483647.
int32_t ClampToBar(uint64_t value) {
    return static_cast<int32_t>(std::min<uint64_t>(value, std::numeric_limits<int32_t>::max()));
}
} // namespace

void CInstallerDlg::OnAllBarInit() {
    // A 32-bit range, so that scripts above 65535 bytes still end at the bar's end.
    m_host.ProgressSetRange(kIdAllBar, 1, ClampToBar(m_scriptLength));
    m_host.ProgressSetStep(kIdAllBar, 1);
    m_host.ProgressSetPos(kIdAllBar, 0);
}

void CInstallerDlg::OnAllBarPos() {
    m_host.ProgressSetPos(kIdAllBar, ClampToBar(m_scriptPos));
}

void CInstallerDlg::OnDataBarInit() {
    // Widened to 64 bits before adding, since 4294967295 + 1 would wrap to 0 in 32 bits.
    m_host.ProgressSetRange(kIdDataBar, 0, ClampToBar(uint64_t{m_transferTotal} + 1));
    m_host.ProgressSetStep(kIdDataBar, 1);
    m_host.ProgressSetPos(kIdDataBar, 0);
}

void CInstallerDlg::OnDataBarStep() {
    m_host.ProgressDeltaPos(kIdDataBar, ClampToBar(m_packetPlan.packetSize));
}

void CInstallerDlg::OnBarsReset() {
    m_host.ProgressSetPos(kIdAllBar, 0);
    m_host.ProgressSetPos(kIdDataBar, 0);
}

} // namespace qvz
