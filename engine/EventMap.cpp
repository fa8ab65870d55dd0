#include "app/InstallerDlg.h"

#include "engine/ReplyRoutes.h"
#include "host/WindowIds.h"

namespace qvz {

// Which event leads to which. "->" posts the next event; [..] sends a request and starts the
// wait named. A failure status or a data file that cannot be loaded: its box, then WM_CLOSE.
//
//   TIMER_START          EV_START -> EV_BEGIN -> EV_REQUEST_MODEL [Model request, WAIT_MODEL]
//   TIMER_WAIT           EV_WAIT_TICK; the budget spent: time-out box -> EV_TIMED_OUT
//   TIMER_RECONNECT      EV_RECONNECT [Update mode on request, WAIT_MODE_ON]
//   input notice         EV_MIDI_DATA -> one reply event per reply (ReplyIntake.cpp)
//   EV_MODEL_NAME        -> EV_OPEN_DATA_FILE -> EV_SCRIPT_BEGIN, EV_ALL_BAR_INIT
//   EV_SCRIPT_BEGIN      -> EV_SCRIPT_STEP
//   EV_SCRIPT_STEP       one line: -> EV_SCRIPT_STEP, or [the command's request], or a
//                        transfer: -> EV_DATA_BAR_INIT [Block header, WAIT_BLOCK_HEADER],
//                        or AREA_CHECK: -> EV_AREA_READ; no line left: -> EV_SCRIPT_END.
//                        Each token read -> EV_ALL_BAR_POS
//   EV_ACK_MODE_ON, EV_ACK_MODE_OFF, EV_ACK_DEVICE, EV_ACK_BAUD_UP, EV_ACK_BAUD_RESET
//                        -> EV_SCRIPT_STEP
//   EV_ACK_BLOCK_HEADER  -> EV_BLOCK_BEGIN -> EV_SEND_PACKET
//   EV_SEND_PACKET       -> EV_DATA_BAR_STEP [Data packet, WAIT_PACKET];
//                        the block's packets all sent: -> EV_WRITE_BLOCK
//   EV_ACK_PACKET        01: -> EV_SEND_PACKET; 02: -> EV_RESEND_PACKET [the same packet]
//   EV_WRITE_BLOCK       [Write block, WAIT_WRITE_BLOCK]
//   EV_ACK_WRITE_BLOCK   -> EV_BLOCK_CHECK [Block checksum, WAIT_BLOCK_SUM]
//   EV_BLOCK_SUM         [the next Block header]; after the last: -> EV_DATA_BAR_INIT,
//                        EV_SCRIPT_STEP
//   EV_AREA_READ         [Area read, WAIT_AREA_READ]
//   EV_AREA_DATA         -> EV_AREA_COMPARE (a short reply: -> EV_AREA_DIFFERS)
//   EV_AREA_COMPARE      -> EV_AREA_SAME or EV_AREA_DIFFERS -> EV_SCRIPT_STEP
//   EV_SCRIPT_END        -> EV_BARS_RESET; completion box, then WM_CLOSE
//   EV_TIMED_OUT         -> EV_BARS_RESET; Close enabled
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
