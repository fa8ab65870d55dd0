#include "host/win32/DialogProc.h"

#include "host/WindowIds.h"
#include "host/win32/Win32Host.h"

#include <algorithm>

namespace qvz {

namespace {

DialogSession* SessionOf(HWND window) {
    return reinterpret_cast<DialogSession*>(GetWindowLongPtrW(window, DWLP_USER));
}

// The template places the window at (0, 0); like the framework, show it in the middle of the
// screen unless the opening moved it itself.
void CenterOnWorkArea(HWND window) {
    RECT rect{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!GetWindowRect(window, &rect) ||
        !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        return;
    }
    const RECT& area = monitor.rcWork;
    const int x = std::max(area.left, (area.left + area.right - (rect.right - rect.left)) / 2);
    const int y = std::max(area.top, (area.top + area.bottom - (rect.bottom - rect.top)) / 2);
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR OnInitDialog(HWND window, DialogSession& session) {
    // The main window from here on: the notices and the opening already post to it.
    session.host.AttachWindow(window);
    RECT before{};
    GetWindowRect(window, &before);
    const bool result = session.client.OnInitDialog();
    RECT after{};
    GetWindowRect(window, &after);
    if (after.left == before.left && after.top == before.top) {
        CenterOnWorkArea(window);
    }
    const LPARAM icon = reinterpret_cast<LPARAM>(session.host.Icon());
    SendMessageW(window, WM_SETICON, ICON_BIG, icon);
    SendMessageW(window, WM_SETICON, ICON_SMALL, icon);
    return result ? TRUE : FALSE;
}

INT_PTR OnPaint(HWND window, HICON icon) {
    if (!IsIconic(window)) {
        return FALSE;
    }
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    SendMessageW(window, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client{};
    GetClientRect(window, &client);
    const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc, x, y, icon);
    EndPaint(window, &paint);
    return TRUE;
}

INT_PTR OnCommand(HWND window, DialogSession& session, WPARAM wParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    // Clicks, accelerators and posted events; other notices of the controls are not commands.
    if (code != BN_CLICKED && code != 1) {
        return FALSE;
    }
    // Enter sends OK even while the Close button is disabled: OK comes only from that button.
    if (id == static_cast<UINT>(kIdOk) && !IsWindowEnabled(GetDlgItem(window, kIdOk))) {
        return TRUE;
    }
    session.client.OnCommand(id);
    return TRUE;
}

INT_PTR OnDeviceChange(HWND window, DialogSession& session, WPARAM wParam, LPARAM lParam) {
    const int result = session.client.OnDeviceChange(static_cast<uint32_t>(wParam),
                                                     static_cast<uintptr_t>(lParam));
    SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
    return TRUE;
}

// A shutdown or log-off asks first; while an install runs the answer is no (the system then
// shows the reason the host gave when the hold began).
INT_PTR OnQueryEndSession(HWND window, DialogSession& session) {
    SetWindowLongPtrW(window, DWLP_MSGRESULT, session.host.SessionEndHeld() ? FALSE : TRUE);
    return TRUE;
}

INT_PTR OnNcDestroy(HWND window, DialogSession& session) {
    session.host.ReleaseSessionEnd();
    session.host.DetachWindow();
    SetWindowLongPtrW(window, DWLP_USER, 0);
    return FALSE;
}

} // namespace

INT_PTR CALLBACK InstallerDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lParam);
    }
    DialogSession* session = SessionOf(window);
    if (session == nullptr) {
        return FALSE; // messages before WM_INITDIALOG
    }
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog(window, *session);
    case WM_PAINT:
        return OnPaint(window, session->host.Icon());
    case WM_QUERYDRAGICON:
        return reinterpret_cast<INT_PTR>(session->host.Icon());
    case WM_TIMER:
        session->client.OnTimer(static_cast<uint32_t>(wParam));
        return FALSE; // the default processing follows, as for any dialog
    case WM_DEVICECHANGE:
        return OnDeviceChange(window, *session, wParam, lParam);
    case WM_COMMAND:
        return OnCommand(window, *session, wParam);
    case WM_QUERYENDSESSION:
        return OnQueryEndSession(window, *session);
    case WM_DESTROY:
        session->client.OnDestroy();
        return FALSE;
    case WM_NCDESTROY:
        return OnNcDestroy(window, *session);
    default:
        return FALSE;
    }
}

} // namespace qvz
