#include "app/InstallerApp.h"
#include "host/win32/Win32Host.h"
#include "host/win32/WinApi.h"
#include "midi/winmm/WinMmServices.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // The dialog template names the progress-bar class: register it before the dialog.
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

    qvz::CWinMmServices midi;
    qvz::Win32Host host(instance);
    qvz::CInstallerApp(host, midi).InitInstance();
    return 0;
}
