#pragma once

#include "host/Host.h"
#include "host/win32/WinApi.h"

#include <atomic>
#include <string>

namespace qvz {

// Window services of the product: the installer window is a real modal dialog from resource
// template 102, message boxes are the platform's, timers are window timers of the dialog.
class Win32Host final : public IHost {
public:
    // `instance` holds the dialog template and icon 128; by default the program's own.
    Win32Host();
    explicit Win32Host(HINSTANCE instance);
    ~Win32Host() override = default;
    Win32Host(const Win32Host&) = delete;
    Win32Host& operator=(const Win32Host&) = delete;

    // --- IHost ---
    int RunModal(IDialogClient& dialog) override;
    void EndDialog(int result) override;
    bool PostToMain(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void SetTimer(uint32_t id, uint32_t periodMs) override;
    void KillTimer(uint32_t id) override;
    void Sleep(uint32_t ms) override;
    int MessageBox(const std::string& text, BoxIcon icon, BoxButtons buttons) override;
    void SetControlText(int controlId, const std::string& text) override;
    std::string GetControlText(int controlId) override;
    void EnableControl(int controlId, bool enable) override;
    void ProgressSetRange(int controlId, int32_t lo, int32_t hi) override;
    void ProgressSetStep(int controlId, int32_t step) override;
    void ProgressSetPos(int controlId, int32_t pos) override;
    void ProgressDeltaPos(int controlId, int32_t delta) override;
    uint16_t SystemLanguageId() override;
    std::unique_ptr<IHostFile> OpenFile(const std::string& name, std::string& errorText) override;
    std::vector<std::string> ListFiles(const std::string& pattern) override;
    bool CreateInstanceGuard(const std::string& name) override;
    // A shutdown or log-off waits while an install runs: WM_QUERYENDSESSION is answered
    // FALSE and the system shows `reason` beside the program.
    void HoldSessionEnd(const std::string& reason) override;
    void ReleaseSessionEnd() override;
    // QvzInstaller.log in the user's temporary folder (%TEMP%), opened by OpenWin32LogStore's
    // rules; a log that cannot be used is given up without a word (the program has no
    // console).
    std::filesystem::path InstallLogPath() override;
    std::unique_ptr<ILogStore> OpenInstallLog() override;
    std::string WorkingFolder() override;
    std::string FullPath(const std::string& name) override;
    // MessageBeep, as a dialog answers a key it refuses.
    void CloseRefused() override;

    // --- For the dialog procedure ---
    // The main window from WM_INITDIALOG until WM_NCDESTROY; null outside.
    void AttachWindow(HWND window) { m_window.store(window); }
    void DetachWindow() { m_window.store(nullptr); }
    HWND Window() const { return m_window.load(); }
    HICON Icon() const { return m_icon; }
    bool SessionEndHeld() const { return m_sessionEndHeld; }
    const std::wstring& AppName() const { return m_appName; }

private:
    HWND Control(int controlId) const;
    LRESULT SendToControl(int controlId, UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE m_instance;
    HICON m_icon;
    std::wstring m_appName;
    // Read by PostToMain on the MIDI driver's thread.
    std::atomic<HWND> m_window{nullptr};
    // Kept until the process ends, never closed: the system releases it then.
    HANDLE m_guard = nullptr;
    bool m_sessionEndHeld = false;
};

} // namespace qvz
