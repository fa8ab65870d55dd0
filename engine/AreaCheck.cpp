#include "app/InstallerDlg.h"

#include "engine/WaitBudgets.h"
#include "protocol/Replies.h"
#include "protocol/Requests.h"

#include <cstdio>
#include <string>

namespace qvz {

namespace {
std::string AreaText(uint32_t address, uint32_t length) {
    char text[64];
    std::snprintf(text, sizeof text, "area at %08X, length %04X:", address, length);
    return text;
}
} // namespace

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
    bool intact = true;
    const size_t decoded =
        DecodeAreaReply(m_replyBuffer.get(), m_replyLength, m_areaBuffer.get(), &intact);
    // Bytes the reply did not carry would be compared as an earlier read left them, and could
    // make an area the instrument lacks look equal: a short reply counts as different. So does
    // a damaged one whatever its bytes: complementing its first byte can make a differing
    // area look equal (00 in the entry, FF erased in the instrument).
    if (!intact || decoded < m_areaLength) {
        m_log.Note(AreaText(m_areaAddress, m_areaLength) +
                   (intact ? " differs: the reply carried fewer bytes than asked for"
                           : " differs: the reply was damaged"));
        PostEvent(EV_AREA_DIFFERS);
        return;
    }
    PostEvent(EV_AREA_COMPARE);
}

void CInstallerDlg::OnAreaCompare() {
    bool same = false;
    // AREA_CHECK admits only ranges that lie in the slot and in the area buffer.
    if (IsSlotNumber(m_areaSlot) && m_areaBuffer && m_areaLength <= kAreaBufferSize) {
        const DataSlot& slot = m_slots[m_areaSlot];
        if (uint64_t{m_areaOffset} + m_areaLength <= slot.size &&
            (slot.data || m_areaLength == 0)) {
            same = true;
            for (uint32_t i = 0; i < m_areaLength && same; ++i) {
                same = m_areaBuffer[i] == slot.data[m_areaOffset + i];
            }
        }
    }
    m_log.Note(AreaText(m_areaAddress, m_areaLength) + (same ? " equal" : " differs"));
    PostEvent(same ? EV_AREA_SAME : EV_AREA_DIFFERS);
}

} // namespace qvz
