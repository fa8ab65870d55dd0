// The Windows program: the installer over the Win32 host and the WinMM services.
#include "app/InstallerApp.h"
#include "host/win32/Win32Host.h"
#include "midi/winmm/TimerResolution.h"
#include "midi/winmm/WinMmServices.h"

// A GUI program's start-up calls main as a console one does; no platform type is needed here.
int main() {
    const qvz::CTimerResolution resolution;
    qvz::CWinMmServices midi;
    qvz::Win32Host host;
    qvz::CInstallerApp app(host, midi);
    app.InitInstance();
    return app.ExitStatus(); // 0 only after the completion message
}
