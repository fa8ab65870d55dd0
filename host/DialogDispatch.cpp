/*
 * A stateless switch that turns a message number and its two raw parameters into one dialog
 * callback; other numbers are dropped, and OnDeviceChange's result is discarded.
 */
#include "host/DialogDispatch.h"

#include "host/WindowIds.h"

namespace qvz {

void DispatchToDialog(IDialogClient& dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case kMsgCommand:
        // In Win32 the high word can hold a notification code: 0x00010002 still arrives as id 2.
        dialog.OnCommand(static_cast<uint32_t>(wParam & 0xFFFF));
        break;
    case kMsgTimer:
        dialog.OnTimer(static_cast<uint32_t>(wParam));
        break;
    case kMsgDeviceChange:
        dialog.OnDeviceChange(static_cast<uint32_t>(wParam), static_cast<uintptr_t>(lParam));
        break;
    case kMsgClose:
        // The framework's default: closing the window is the Cancel command.
        dialog.OnCommand(kIdCancel);
        break;
    default:
        break;
    }
}

} // namespace qvz
