#include "app/InstallerDlg.h"

#include "engine/ScriptArguments.h"
#include "engine/WaitBudgets.h"
#include "protocol/Replies.h"
#include "protocol/Requests.h"

namespace qvz {

void CInstallerDlg::OnAreaRead() {
    uint8_t request[20];
    SendRequest(request, BuildAreaReadRequest(m_areaAddress, m_areaLength, request));
    StartWait(WAIT_AREA_READ, WaitBudgetTicks(WAIT_AREA_READ));
}

// Handled like every other reply: only the awaited one counts, so a late or repeated Area
// data reply takes no further script step.
void CInstallerDlg::OnAreaData() {
    if (!BeginReply(WAIT_AREA_READ) || m_areaReadActive != 1 || !m_areaBuffer) {
        return;
    }
    const size_t decoded = DecodeAreaReply(m_replyBuffer.get(), m_replyLength, m_areaBuffer.get());
    // Bytes the reply did not carry would be compared as an earlier read left them, and could
    // make an area the instrument lacks look equal: a short reply counts as different.
    PostEvent(decoded < m_areaLength ? EV_AREA_DIFFERS : EV_AREA_COMPARE);
}

void CInstallerDlg::OnAreaCompare() {
    bool same = false;
    // AREA_CHECK admits only ranges that lie in the slot and in the area buffer.
    if (IsSlotNumber(m_areaSlot) && m_areaBuffer && m_areaLength <= kAreaBufferBytes) {
        const DataSlot& slot = m_slots[m_areaSlot];
        if (uint64_t{m_areaOffset} + m_areaLength <= slot.size &&
            (slot.data || m_areaLength == 0)) {
            same = true;
            for (uint32_t i = 0; i < m_areaLength && same; ++i) {
                same = m_areaBuffer[i] == slot.data[m_areaOffset + i];
            }
        }
    }
    PostEvent(same ? EV_AREA_SAME : EV_AREA_DIFFERS);
}

} // namespace qvz
