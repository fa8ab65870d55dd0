#include "app/InstallerDlg.h"

#include "host/WindowIds.h"

namespace qvz {

namespace {
bool IsReplyEvent(uint32_t id) {
    switch (id) {
    case EV_MODEL_NAME:
    case EV_ACK_MODE_ON:
    case EV_ACK_MODE_OFF:
    case EV_ACK_DEVICE:
    case EV_ACK_BAUD_UP:
    case EV_ACK_BAUD_RESET:
    case EV_ACK_BLOCK_HEADER:
    case EV_ACK_PACKET:
    case EV_ACK_WRITE_BLOCK:
    case EV_BLOCK_SUM:
    case EV_AREA_DATA:
        return true;
    default:
        return false;
    }
}
} // namespace

void CInstallerDlg::OnCommand(uint32_t id) {
    // Each reply event reads the reply it was classified from, not whatever came in since.
    if (IsReplyEvent(id)) {
        TakeClassifiedReply();
    }
    switch (id) {
    case kIdOk:
        OnOK();
        break;
    case kIdCancel:
        OnCancel();
        break;
    case EV_START:
        OnStart();
        break;
    case EV_BEGIN:
        OnBegin();
        break;
    case EV_REQUEST_MODEL:
        OnRequestModel();
        break;
    case EV_MIDI_DATA:
        ReadReplies();
        break;
    case EV_MODEL_NAME:
        OnModelName();
        break;
    case EV_OPEN_DATA_FILE:
        OnOpenDataFile();
        break;
    case EV_SCRIPT_BEGIN:
        OnScriptBegin();
        break;
    case EV_ALL_BAR_INIT:
        OnAllBarInit();
        break;
    case EV_ALL_BAR_POS:
        OnAllBarPos();
        break;
    case EV_SCRIPT_STEP:
        OnScriptStep();
        break;
    case EV_SCRIPT_END:
        OnScriptEnd();
        break;
    case EV_ACK_MODE_ON:
        OnAckModeOn();
        break;
    case EV_ACK_MODE_OFF:
        OnAckModeOff();
        break;
    case EV_ACK_DEVICE:
        OnAckDevice();
        break;
    case EV_ACK_BAUD_UP:
        OnAckBaudUp();
        break;
    case EV_ACK_BAUD_RESET:
        OnAckBaudReset();
        break;
    case EV_ACK_BLOCK_HEADER:
        OnAckBlockHeader();
        break;
    case EV_ACK_PACKET:
        OnAckPacket();
        break;
    case EV_ACK_WRITE_BLOCK:
        OnAckWriteBlock();
        break;
    case EV_BLOCK_SUM:
        OnBlockSum();
        break;
    case EV_AREA_DATA:
        OnAreaData();
        break;
    case EV_BLOCK_BEGIN:
        OnBlockBegin();
        break;
    case EV_SEND_PACKET:
        OnSendPacket();
        break;
    case EV_RESEND_PACKET:
        OnResendPacket();
        break;
    case EV_WRITE_BLOCK:
        OnWriteBlock();
        break;
    case EV_BLOCK_CHECK:
        OnBlockCheck();
        break;
    case EV_AREA_READ:
        OnAreaRead();
        break;
    case EV_AREA_COMPARE:
        OnAreaCompare();
        break;
    case EV_AREA_SAME:
        OnAreaSame();
        break;
    case EV_AREA_DIFFERS:
        OnAreaDiffers();
        break;
    case EV_DATA_BAR_INIT:
        OnDataBarInit();
        break;
    case EV_DATA_BAR_STEP:
        OnDataBarStep();
        break;
    case EV_BARS_RESET:
        OnBarsReset();
        break;
    case EV_WAIT_TICK:
        OnWaitTick();
        break;
    case EV_TIMED_OUT:
        OnTimedOut();
        break;
    case EV_RECONNECT:
        Reconnect();
        break;
    default:
        break; // EV_MIDI_ERROR and unknown ids have no handler
    }
}

} // namespace qvz
