#include "app/InstallerApp.h"
#include "host/win32/Win32Host.h"
#include "host/win32/WinApi.h"
#include "midi/winmm/WinMmServices.h"

#include <mmsystem.h>

namespace {

// Sleep and the waits run to the next system tick (15.6 ms) unless the program asks for 1 ms:
// every 15 ms pause after a reply and every 1 ms poll would take up to a tick more.
class CTimerResolution {
public:
    CTimerResolution() : m_set(timeBeginPeriod(kPeriodMs) == TIMERR_NOERROR) {}
    ~CTimerResolution() {
        if (m_set) {
            timeEndPeriod(kPeriodMs);
        }
    }
    CTimerResolution(const CTimerResolution&) = delete;
    CTimerResolution& operator=(const CTimerResolution&) = delete;

private:
    static constexpr UINT kPeriodMs = 1;
    const bool m_set;
};

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    const CTimerResolution resolution;
    // The dialog template names the progress-bar class: register it before the dialog.
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

    qvz::CWinMmServices midi;
    qvz::Win32Host host(instance);
    qvz::CInstallerApp app(host, midi);
    app.InitInstance();
    return app.ExitStatus(); // 0 only after the completion message
}
