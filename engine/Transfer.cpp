#include "app/InstallerDlg.h"
#include "app/MessageTexts.h"

#include "engine/ScriptArguments.h"
#include "engine/WaitBudgets.h"
#include "protocol/Replies.h"
#include "protocol/Requests.h"

#include <algorithm>

namespace qvz {

namespace {
// Reads one numeric argument; false (after "Script Error.") when the reader did not report
// what the command needs.
bool ReadArgumentOrFail(CInstallerDlg& dlg, uint32_t& value, bool commaRequired,
                        int* result = nullptr) {
    const int r = ReadHexArgument(dlg, value);
    if (result != nullptr) {
        *result = r;
    }
    if (ArgumentMissing(r) || (commaRequired && r != TOKEN_COMMA)) {
        dlg.ShowScriptError();
        return false;
    }
    return true;
}

// The slot a transfer takes its data from, made the current one and read from its start again;
// null (after "Script Error.") for a number that names no slot.
DataSlot* SelectSlot(CInstallerDlg& dlg, uint32_t slotNo) {
    if (!IsSlotNumber(slotNo)) {
        dlg.ShowScriptError();
        return nullptr;
    }
    dlg.m_curSlot = static_cast<int32_t>(slotNo);
    DataSlot& slot = dlg.m_slots[slotNo];
    slot.readPos = 0;
    return &slot;
}

// The common opening of the three commands: a slot without data skips the line, a slot with
// data but no name stops the run. True when the transfer may be planned.
bool SlotReadyForTransfer(CInstallerDlg& dlg, const DataSlot& slot, const char* command) {
    if (slot.size == 0) {
        dlg.NoteEmptySlot(command, static_cast<uint32_t>(dlg.m_curSlot));
        dlg.PostScriptStep();
        return false;
    }
    if (slot.name.empty()) {
        dlg.StopWithBox(kMsgError, RunEnding::StoppedError);
        return false;
    }
    return true;
}

// One data byte of a slot, added to the block sum; -1 when the slot has no byte left.
inline int TakeDataByte(const uint8_t* data, uint32_t size, uint32_t& readPos, uint32_t& blockSum) {
    if (data == nullptr || readPos >= size) {
        return -1;
    }
    const uint8_t b = data[readPos++];
    blockSum += b;
    return b;
}

// The plan of a transfer in blocks of `blockSize` (at least 1) over `total` bytes.
void PlanBlocks(CInstallerDlg& dlg, uint32_t address, uint32_t blockSize, uint32_t total) {
    TransferPlan& plan = dlg.m_transferPlan[dlg.m_curSlot];
    plan.startAddress = address;
    plan.blockSize = blockSize;
    plan.blockCount = total / blockSize;
    plan.lastBlockSize = total % blockSize;
    plan.currentBlock = 0;
    dlg.m_transferTotal = total;
    dlg.PostEvent(EV_DATA_BAR_INIT);
    dlg.NextBlock();
}
} // namespace

void CInstallerDlg::UpdateBlock() {
    uint32_t address = 0, length = 0, slotNo = 0, offset = 0;
    if (!ReadArgumentOrFail(*this, address, false) || !ReadArgumentOrFail(*this, length, false) ||
        !ReadArgumentOrFail(*this, slotNo, false)) {
        return;
    }
    DataSlot* const selected = SelectSlot(*this, slotNo);
    if (selected == nullptr) {
        return;
    }
    DataSlot& slot = *selected;
    if (!ReadArgumentOrFail(*this, offset, false)) {
        return;
    }
    slot.readPos = offset;
    if (!SlotReadyForTransfer(*this, slot, "UPDATE_BLOCK")) {
        return;
    }
    // The block holds what the slot has from the offset on, so that its header announces
    // exactly the bytes its packets carry; an offset with nothing behind it is no block.
    if (offset >= slot.size) {
        ShowScriptError();
        return;
    }
    length = std::min(length, slot.size - offset);
    TransferPlan& plan = m_transferPlan[slotNo];
    plan.startAddress = address;
    plan.blockSize = 0;
    plan.lastBlockSize = length;
    plan.blockCount = 1;
    plan.currentBlock = 1;
    m_transferTotal = length;
    PostEvent(EV_DATA_BAR_INIT);
    NextBlock();
}

void CInstallerDlg::UpdateDevice() {
    uint32_t address = 0, blockSize = 0, slotNo = 0, offset = 0;
    int afterSlot = TOKEN_END;
    if (!ReadArgumentOrFail(*this, address, false) ||
        !ReadArgumentOrFail(*this, blockSize, false) ||
        !ReadArgumentOrFail(*this, slotNo, false, &afterSlot)) {
        return;
    }
    DataSlot* const selected = SelectSlot(*this, slotNo);
    if (selected == nullptr) {
        return;
    }
    DataSlot& slot = *selected;
    if (afterSlot == TOKEN_COMMA) {
        if (!ReadArgumentOrFail(*this, offset, false)) {
            return;
        }
        slot.readPos = offset;
    }
    if (!SlotReadyForTransfer(*this, slot, "UPDATE_DEVICE")) {
        return;
    }
    // Nothing left to send, or blocks of no size: no plan exists for the line.
    if (offset >= slot.size || blockSize == 0) {
        ShowScriptError();
        return;
    }
    const uint32_t remaining = slot.size - offset;
    PlanBlocks(*this, address, std::min(blockSize, remaining), remaining);
}

void CInstallerDlg::UpdateArea() {
    uint32_t address = 0, blockSize = 0, unused = 0, offset = 0, length = 0;
    if (!ReadArgumentOrFail(*this, address, true) || !ReadArgumentOrFail(*this, blockSize, true) ||
        !ReadArgumentOrFail(*this, unused, true)) {
        return;
    }
    DataSlot& slot = *SelectSlot(*this, 0); // UPDATE_AREA always takes its data from slot 0
    if (!ReadArgumentOrFail(*this, offset, false)) {
        return;
    }
    slot.readPos = offset;
    if (!ReadArgumentOrFail(*this, length, false)) {
        return;
    }
    if (uint64_t{offset} + length > slot.size) {
        ShowScriptError();
        return;
    }
    if (!SlotReadyForTransfer(*this, slot, "UPDATE_AREA")) {
        return;
    }
    if (length == 0 || blockSize == 0) {
        ShowScriptError();
        return;
    }
    PlanBlocks(*this, address, std::min(blockSize, length), length);
}

void CInstallerDlg::NextBlock() {
    TransferPlan& plan = m_transferPlan[m_curSlot];
    const uint32_t k = plan.currentBlock;
    m_blockSum = 0;
    uint32_t length = 0;
    if (k < plan.blockCount) {
        length = plan.blockSize;
    } else if (k == plan.blockCount) {
        length = plan.lastBlockSize;
    }
    if (length == 0) {
        PostEvent(EV_DATA_BAR_INIT); // the Data bar returns to 0
        PostScriptStep();
        return;
    }
    m_blockLength = length;
    uint8_t request[24];
    SendRequest(request,
                BuildBlockHeaderRequest(plan.startAddress + k * plan.blockSize, length, request));
    StartWait(WAIT_BLOCK_HEADER, WaitBudgetTicks(WAIT_BLOCK_HEADER));
    plan.currentBlock = k + 1;
    SetStatus("Data Upload.");
}

int CInstallerDlg::FetchDataByte(int slotNo) {
    if (slotNo < 0 || !IsSlotNumber(static_cast<uint32_t>(slotNo))) {
        return -1;
    }
    DataSlot& slot = m_slots[slotNo];
    return TakeDataByte(slot.data.get(), slot.size, slot.readPos, m_blockSum);
}

void CInstallerDlg::OnAckBlockHeader() {
    if (BeginReply(WAIT_BLOCK_HEADER)) {
        PostOrFail(EV_BLOCK_BEGIN);
    }
}

void CInstallerDlg::OnBlockBegin() {
    const TransferPlan& plan = m_transferPlan[m_curSlot];
    const uint32_t length =
        plan.currentBlock > plan.blockCount ? plan.lastBlockSize : plan.blockSize;
    m_packetPlan.bytesSent = 0;
    m_packetPlan.packetSize = kPacketSize;
    m_packetPlan.fullPackets = length / kPacketSize;
    m_packetPlan.lastPacketSize = length % kPacketSize;
    m_packetPlan.packetIndex = 0;
    PostEvent(EV_SEND_PACKET);
}

void CInstallerDlg::OnSendPacket() {
    PacketPlan& pp = m_packetPlan;
    uint32_t planned = 0;
    if (pp.packetIndex < pp.fullPackets) {
        planned = pp.packetSize;
    } else if (pp.packetIndex == pp.fullPackets) {
        planned = pp.lastPacketSize;
    }
    if (planned == 0) {
        PostEvent(EV_WRITE_BLOCK);
        return;
    }
    if (!m_packetBuffer) {
        return;
    }
    // FetchDataByte over local copies of the read position and the block sum: the packet bytes
    // being written may alias any member, which would make every byte reload them.
    DataSlot& slot = m_slots[m_curSlot];
    const uint8_t* const data = slot.data.get();
    const uint32_t size = slot.size;
    uint32_t readPos = slot.readPos;
    uint32_t blockSum = m_blockSum;
    auto fetch = [&] { return TakeDataByte(data, size, readPos, blockSum); };
    const size_t length = BuildDataPacket(planned, pp.bytesSent, fetch, m_packetBuffer.get());
    slot.readPos = readPos;
    m_blockSum = blockSum;
    m_packetLength = static_cast<int32_t>(length);
    pp.bytesSent += planned; // the planned count, also when fewer bytes were left
    ++pp.packetIndex;
    PostEvent(EV_DATA_BAR_STEP);
    SendRequest(m_packetBuffer.get(), length);
    StartWait(WAIT_PACKET, WaitBudgetTicks(WAIT_PACKET));
    m_resendBudget = kResendBudget;
}

void CInstallerDlg::OnAckPacket() {
    if (!BeginReply(WAIT_PACKET)) {
        return;
    }
    const int status = ReplyStatus(m_replyBuffer.get(), m_replyLength);
    if (status == kStatusOk) {
        PostEvent(EV_SEND_PACKET);
    } else if (status == kStatusResend) {
        PostEvent(EV_RESEND_PACKET);
    } else {
        FailReply();
    }
}

void CInstallerDlg::OnResendPacket() {
    if (m_resendBudget == 0) {
        StopWithBox("Communication error!", RunEnding::CommunicationError);
        return;
    }
    // The identical bytes: the block sum, the packet plan and the Data bar stay as they are.
    SendRequest(m_packetBuffer.get(), static_cast<size_t>(m_packetLength));
    StartWait(WAIT_PACKET, WaitBudgetTicks(WAIT_PACKET));
    --m_resendBudget;
}

void CInstallerDlg::OnWriteBlock() {
    uint8_t request[8];
    SendRequest(request, BuildWriteBlockRequest(request));
    StartWait(WAIT_WRITE_BLOCK, WaitBudgetTicks(WAIT_WRITE_BLOCK));
    SetStatus("Write Block.");
}

void CInstallerDlg::OnAckWriteBlock() {
    if (BeginReply(WAIT_WRITE_BLOCK)) {
        PostOrFail(EV_BLOCK_CHECK);
    }
}

void CInstallerDlg::OnBlockCheck() {
    const TransferPlan& plan = m_transferPlan[m_curSlot];
    const uint32_t address = (plan.currentBlock - 1) * plan.blockSize + plan.startAddress;
    uint8_t request[28];
    SendRequest(request, BuildBlockChecksumRequest(address, m_blockLength, m_blockSum, request));
    m_blockLength = 0;
    StartWait(WAIT_BLOCK_SUM, WaitBudgetTicks(WAIT_BLOCK_SUM));
}

void CInstallerDlg::OnBlockSum() {
    if (!BeginReply(WAIT_BLOCK_SUM)) {
        return;
    }
    if (!ReplyStatusOk()) {
        FailReply();
        return;
    }
    SetStatus("Block Check SUM OK.");
    NextBlock();
}

} // namespace qvz
