/*
 * Drives a real dialog window through Win32Host and checks what reaches its client. Each test
 * fills in the hooks of a ScriptedDialog and calls RunModal, which blocks until the dialog ends
 * and returns the code given to EndDialog. The hooks post messages, arm timers and query controls
 * while the window exists; afterwards the test compares the result with the dialog's log. Every
 * script has to reach EndDialog, or RunModal would not return.
 */
#include "host/WindowIds.h"
#include "host/win32/Win32Host.h"
#include "tests/host_win32/ScriptedDialog.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qvz {
namespace {

using Log = std::vector<std::string>;

// The host and dialog are built anew for each test, so every log starts empty. The progress bar
// class is registered in SetUp, before RunModal creates the window.
class DialogHost : public ::testing::Test {
protected:
    void SetUp() override { RegisterProgressClass(); }

    bool Post(uint32_t message, uintptr_t wParam) { return host.PostToMain(message, wParam, 0); }
    LRESULT ToBar(int id, UINT message, WPARAM wParam = 0) {
        return SendDlgItemMessageW(host.Window(), id, message, wParam, 0);
    }

    Win32Host host{GetModuleHandleW(nullptr)};
    ScriptedDialog dialog;
};

TEST_F(DialogHost, PostedEventsTimersAndClosingReachTheClientInOrder) {
    EXPECT_FALSE(Post(kMsgCommand, 10301)) << "no main window before the dialog";
    dialog.onInit = [&] {
        EXPECT_TRUE(Post(kMsgCommand, 10301));
        EXPECT_TRUE(Post(kMsgCommand, 10130));
        // Timer messages are produced once no posted message is waiting, so both commands posted
        // above are logged before timer 2.
        host.SetTimer(2, 10);
    };
    dialog.onTimer = [&](uint32_t id) {
        // A window timer repeats until it is killed; left running, it could log timer 2 again and
        // post another close.
        host.KillTimer(id);
        Post(kMsgClose, 0); // as the engine closes the window
    };
    // The posted close arrives here as kIdCancel, logged as command 2, and ends the dialog. The
    // two earlier commands are only logged.
    dialog.onCommand = [&](uint32_t id) {
        if (id == kIdCancel) {
            host.EndDialog(kIdCancel);
        }
    };

    EXPECT_EQ(host.RunModal(dialog), kIdCancel);
    EXPECT_EQ(dialog.log,
              (Log{"init", "command 10301", "command 10130", "timer 2", "command 2", "destroy"}));
    EXPECT_FALSE(Post(kMsgCommand, 10301)) << "no main window after the dialog";
}

TEST_F(DialogHost, OkComesOnlyFromAnEnabledCloseButton) {
    dialog.onInit = [&] {
        Post(kMsgCommand, kIdOk);                            // Enter while Close is disabled
        // MAKEWPARAM puts the control's id in the low word and EN_CHANGE in the high word; the
        // nonzero high word sets this message apart from a plain command.
        Post(kMsgCommand, MAKEWPARAM(kIdStatus, EN_CHANGE)); // a control's notice
        // Posted last, so both messages above have been handled by the time it arrives. Neither
        // may leave an entry in the log.
        Post(kMsgCommand, 10104);
    };
    dialog.onCommand = [&](uint32_t id) {
        if (id == 10104) {
            host.EnableControl(kIdOk, true);
            // The same message as the first post, now with the button enabled, so command 1 is
            // logged once and after command 10104.
            Post(kMsgCommand, kIdOk);
        } else if (id == kIdOk) {
            host.EndDialog(kIdOk);
        }
    };

    EXPECT_EQ(host.RunModal(dialog), kIdOk);
    EXPECT_EQ(dialog.log, (Log{"init", "command 10104", "command 1", "destroy"}));
}

// A shutdown asks the window first: no while an install runs, yes before and after; the
// log's place is the user's temporary folder.
TEST_F(DialogHost, AShutdownWaitsWhileTheSessionsEndIsHeld) {
    std::vector<LRESULT> answers;
    // SendMessageW to a window of the same thread calls its procedure directly, so each answer
    // reflects the hold at that moment.
    const auto ask = [&] {
        answers.push_back(SendMessageW(host.Window(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF));
    };
    dialog.onInit = [&] {
        ask();
        host.HoldSessionEnd("Writing the update into the instrument.");
        ask();
        host.ReleaseSessionEnd();
        ask();
        host.HoldSessionEnd("again"); // the window's end releases it too
        host.EndDialog(kIdCancel);
    };

    EXPECT_EQ(host.RunModal(dialog), kIdCancel);
    EXPECT_EQ(answers, (std::vector<LRESULT>{TRUE, FALSE, TRUE}));
    EXPECT_FALSE(host.SessionEndHeld());

    const std::filesystem::path log = host.InstallLogPath();
    EXPECT_EQ(log.filename(), "QvzInstaller.log");
    wchar_t temp[MAX_PATH + 1];
    ASSERT_NE(GetTempPathW(MAX_PATH + 1, temp), 0u);
    EXPECT_EQ(std::filesystem::path(temp) / "QvzInstaller.log", log);
}

TEST_F(DialogHost, WindowServicesActOnTheRealControls) {
    dialog.deviceChangeResult = 0x5A;
    // The checks run from a timer, after the opening has returned and messages are being
    // dispatched, rather than from onInit.
    dialog.onInit = [&] { host.SetTimer(5, 1); };
    dialog.onTimer = [&](uint32_t id) {
        host.KillTimer(id);
        HWND window = host.Window();

        // The host takes UTF-8 and the control holds UTF-16: the bytes E6 A9 9F carry the bits
        // 0110 101001 011111, which is U+6A5F. The text is read back both through the host and
        // directly from the control.
        host.SetControlText(kIdStatus, "Receive  Model Name. \xE6\xA9\x9F\xE5\x99\xA8");
        EXPECT_EQ(host.GetControlText(kIdStatus), "Receive  Model Name. \xE6\xA9\x9F\xE5\x99\xA8");
        wchar_t shown[64] = {};
        GetDlgItemTextW(window, kIdStatus, shown, 64);
        EXPECT_STREQ(shown, L"Receive  Model Name. \u6A5F\u5668");

        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, kIdOk))) << "Close starts disabled";
        host.EnableControl(kIdOk, true);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, kIdOk)));
        host.EnableControl(kIdOk, false);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, kIdOk)));

        // A 32-bit range: a script above 65535 bytes keeps its true upper bound.
        host.ProgressSetRange(kIdAllBar, 1, 70000);
        // PBM_GETRANGE returns the lower limit for TRUE and the upper one for FALSE.
        EXPECT_EQ(ToBar(kIdAllBar, PBM_GETRANGE, TRUE), 1);
        EXPECT_EQ(ToBar(kIdAllBar, PBM_GETRANGE, FALSE), 70000);
        host.ProgressSetPos(kIdAllBar, 68000);
        EXPECT_EQ(ToBar(kIdAllBar, PBM_GETPOS), 68000);

        host.ProgressSetRange(kIdDataBar, 0, 10001);
        host.ProgressSetPos(kIdDataBar, 0);
        // Deltas add to the current position: 0 + 2450 + 2450 = 4900. PBM_STEPIT then advances by
        // the step of 7, to 4907.
        host.ProgressDeltaPos(kIdDataBar, 2450);
        host.ProgressDeltaPos(kIdDataBar, 2450);
        EXPECT_EQ(ToBar(kIdDataBar, PBM_GETPOS), 4900);
        host.ProgressSetStep(kIdDataBar, 7);
        ToBar(kIdDataBar, PBM_STEPIT);
        EXPECT_EQ(ToBar(kIdDataBar, PBM_GETPOS), 4907);

        const auto icon = reinterpret_cast<LRESULT>(host.Icon());
        EXPECT_NE(icon, 0);
        EXPECT_EQ(SendMessageW(window, WM_GETICON, ICON_BIG, 0), icon);
        EXPECT_EQ(SendMessageW(window, WM_GETICON, ICON_SMALL, 0), icon);
        EXPECT_EQ(SendMessageW(window, WM_QUERYDRAGICON, 0, 0), icon);

        // Shown in the middle of the screen, not at the template's (0, 0).
        RECT rect{};
        GetWindowRect(window, &rect);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
        // The sum of two opposite edges is twice the centre, which avoids halving. A window from
        // 810 to 1110 in a work area from 0 to 1921 gives 1920 against 1921; the tolerance of 2
        // allows the centres to differ by one pixel.
        EXPECT_NEAR(rect.left + rect.right, monitor.rcWork.left + monitor.rcWork.right, 2);
        EXPECT_NEAR(rect.top + rect.bottom, monitor.rcWork.top + monitor.rcWork.bottom, 2);

        // The system sends device changes; the client's result is the message's result.
        EXPECT_EQ(SendMessageW(window, WM_DEVICECHANGE, kDbtDevNodesChanged, 0), 0x5A);
        host.EndDialog(kIdCancel);
    };

    EXPECT_EQ(host.RunModal(dialog), kIdCancel);
    // "device 7 0" holds the wParam and lParam of the WM_DEVICECHANGE sent above.
    EXPECT_EQ(dialog.log, (Log{"init", "timer 5", "device 7 0", "destroy"}));
}

TEST_F(DialogHost, EndingTheDialogDuringItsOpeningClosesItAtOnce) {
    // As when both ports fail: Close enabled and WM_CLOSE posted from the opening itself.
    dialog.onInit = [&] {
        host.EnableControl(kIdOk, true);
        Post(kMsgClose, 0);
    };
    dialog.onCommand = [&](uint32_t id) { host.EndDialog(static_cast<int>(id)); };

    EXPECT_EQ(host.RunModal(dialog), kIdCancel);
    EXPECT_EQ(dialog.log, (Log{"init", "command 2", "destroy"}));
}

} // namespace
} // namespace qvz
