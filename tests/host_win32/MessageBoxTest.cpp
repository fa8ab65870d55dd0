/*
 * Opens real message boxes over a running dialog and answers them without a user. MessageBox
 * blocks its caller, so Show() first arms a timer on the main window. The box's own message loop
 * dispatches that timer to the hook set in SetUp, which finds the box, records it in seen and
 * posts the wanted button. The tests then compare the results, the recorded boxes and the events
 * handled meanwhile.
 */
#include "host/WindowIds.h"
#include "host/win32/Win32Host.h"
#include "tests/host_win32/ScriptedDialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qvz {
namespace {

constexpr uint32_t kAnswerTimer = 9;

// The message box that the current thread shows: a top-level dialog other than the main window.
HWND FindMessageBox(HWND mainWindow) {
    struct Search {
        HWND mainWindow;
        HWND found;
    } search{mainWindow, nullptr};
    // EnumThreadWindows hands the callback a single LPARAM, so the input and the result travel
    // together in search. Returning FALSE stops the enumeration at the first match.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            wchar_t className[16] = {};
            GetClassNameW(window, className, 16);
            // "#32770" is the system's dialog class, which the main window may share, so that
            // window is excluded by handle. The visibility test passes over a box still being
            // created.
            if (window != s->mainWindow && IsWindowVisible(window) &&
                std::wstring(className) == L"#32770") {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Collects the texts of all descendants, buttons as well as the message itself, so callers search
// for a text rather than rely on its position. Each text is cut at 255 characters.
std::vector<std::wstring> ChildTexts(HWND window) {
    std::vector<std::wstring> texts;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM param) -> BOOL {
            wchar_t text[256] = {};
            GetWindowTextW(child, text, 256);
            reinterpret_cast<std::vector<std::wstring>*>(param)->push_back(text);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

struct SeenBox {
    std::wstring caption;
    std::vector<std::wstring> texts;
    bool hasCancel = false;
};

class MessageBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterProgressClass();
        // A timer of the main window fires inside the box's own loop and answers the box.
        dialog.onTimer = [&](uint32_t id) {
            if (id != kAnswerTimer) {
                return;
            }
            HWND box = FindMessageBox(host.Window());
            if (box == nullptr) {
                return; // not shown yet: the timer fires again
            }
            // Killed as soon as the box is found, so one box is recorded and answered once; Show()
            // arms the timer again for the next.
            host.KillTimer(kAnswerTimer);
            wchar_t caption[64] = {};
            GetWindowTextW(box, caption, 64);
            // The box must be read before it is answered, since its window is gone once it closes.
            seen.push_back({caption, ChildTexts(box), GetDlgItem(box, IDCANCEL) != nullptr});
            PostMessageW(box, WM_COMMAND, answer, 0);
        };
    }

    int Show(const std::string& text, BoxIcon icon, BoxButtons buttons, WPARAM pressed) {
        // Both the answer and the timer must be set before MessageBox, which returns only when the
        // box has been answered.
        answer = pressed;
        host.SetTimer(kAnswerTimer, 20);
        boxOpen = true;
        const int result = host.MessageBox(text, icon, buttons);
        boxOpen = false;
        return result;
    }

    Win32Host host{GetModuleHandleW(nullptr)};
    ScriptedDialog dialog;
    std::vector<SeenBox> seen;
    WPARAM answer = IDOK;
    bool boxOpen = false;
};

TEST_F(MessageBoxes, CaptionedWithTheProgramNameAnsweredAndLoopingMeanwhile) {
    const std::string japanese = "\xE6\xA9\x9F\xE5\x99\xA8\r\nOK"; // two kanji, a line break
    std::vector<bool> eventDuringBox;
    int cancelled = 0, confirmed = 0;
    dialog.onCommand = [&](uint32_t id) {
        if (id == 10104) {
            eventDuringBox.push_back(boxOpen);
        }
    };
    dialog.onInit = [&] {
        // Both boxes are shown before onInit returns, so the dialog's ordinary loop has not yet
        // had a chance to take this message. The first box's loop dispatches it while boxOpen is
        // true, which leaves exactly one true in eventDuringBox.
        host.PostToMain(kMsgCommand, 10104, 0); // handled by the box's nested loop
        cancelled = Show(japanese, BoxIcon::Information, BoxButtons::OkCancel, IDCANCEL);
        confirmed = Show("Time Out.", BoxIcon::Exclamation, BoxButtons::Ok, IDOK);
        host.EndDialog(kIdCancel);
    };

    host.RunModal(dialog);

    EXPECT_EQ(cancelled, kIdCancel);
    EXPECT_EQ(confirmed, kIdOk);
    EXPECT_EQ(eventDuringBox, std::vector<bool>{true});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(host.AppName(), L"host_win32_tests");
    for (const SeenBox& box : seen) {
        EXPECT_EQ(box.caption, L"host_win32_tests");
    }
    EXPECT_TRUE(seen[0].hasCancel);
    EXPECT_FALSE(seen[1].hasCancel);
    // The UTF-8 bytes must arrive as U+6A5F U+5668, with the line break kept inside the text.
    EXPECT_NE(std::find(seen[0].texts.begin(), seen[0].texts.end(), L"\u6A5F\u5668\r\nOK"),
              seen[0].texts.end());
    EXPECT_NE(std::find(seen[1].texts.begin(), seen[1].texts.end(), L"Time Out."),
              seen[1].texts.end());
}

} // namespace
} // namespace qvz
