#pragma once

#include "host/Host.h"
#include "host/win32/WinApi.h"

namespace qvz {

class Win32Host;

// Handed to the dialog procedure through DialogBoxParamW and kept in DWLP_USER.
struct DialogSession {
    Win32Host& host;
    IDialogClient& client;
};

// The installer window's procedure: forwards its messages to the session's IDialogClient.
INT_PTR CALLBACK InstallerDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace qvz
