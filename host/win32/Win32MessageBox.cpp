#include "host/WindowIds.h"
#include "host/win32/TextConversion.h"
#include "host/win32/Win32Host.h"

namespace qvz {

namespace {
UINT IconStyle(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::Information:
        return MB_ICONINFORMATION;
    case BoxIcon::Stop:
        return MB_ICONSTOP;
    case BoxIcon::Exclamation:
        break;
    }
    return MB_ICONEXCLAMATION;
}
} // namespace

int Win32Host::MessageBox(const std::string& text, BoxIcon icon, BoxButtons buttons) {
    const UINT style = IconStyle(icon) | (buttons == BoxButtons::OkCancel ? MB_OKCANCEL : MB_OK);
    // MessageBoxW runs its own message loop, so posted events and timers go on meanwhile.
    const int pressed = MessageBoxW(Window(), Utf8ToWide(text).c_str(), m_appName.c_str(), style);
    // A box that could not be shown counts as Cancel: nothing was confirmed.
    return pressed == IDOK ? kIdOk : kIdCancel;
}

} // namespace qvz
