#include "host/win32/Win32Host.h"

#include "host/win32/AppName.h"
#include "host/win32/DialogProc.h"
#include "host/win32/ResourceIds.h"
#include "host/win32/TextConversion.h"
#include "host/win32/Win32Files.h"
#include "host/win32/Win32LogStore.h"

namespace qvz {

Win32Host::Win32Host() : Win32Host(GetModuleHandleW(nullptr)) {}

Win32Host::Win32Host(HINSTANCE instance)
    : m_instance(instance), m_icon(LoadIconW(instance, MAKEINTRESOURCEW(QVZ_IDI_APP))),
      m_appName(RunningAppName()) {}

int Win32Host::RunModal(IDialogClient& dialog) {
    // The dialog template names the progress-bar class: register it before the dialog.
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    DialogSession session{*this, dialog};
    const INT_PTR result =
        DialogBoxParamW(m_instance, MAKEINTRESOURCEW(QVZ_IDD_INSTALLER), nullptr,
                        &InstallerDialogProc, reinterpret_cast<LPARAM>(&session));
    DetachWindow();
    return static_cast<int>(result);
}

void Win32Host::EndDialog(int result) {
    if (HWND window = Window()) {
        ::EndDialog(window, result);
    }
}

bool Win32Host::PostToMain(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Read once into a local, since the handle may be cleared while another thread is posting.
    HWND window = Window();
    if (window == nullptr) {
        return false;
    }
    return PostMessageW(window, message, wParam, lParam) != 0;
}

void Win32Host::SetTimer(uint32_t id, uint32_t periodMs) {
    if (HWND window = Window()) {
        ::SetTimer(window, id, periodMs, nullptr);
    }
}

void Win32Host::KillTimer(uint32_t id) {
    if (HWND window = Window()) {
        ::KillTimer(window, id);
    }
}

void Win32Host::Sleep(uint32_t ms) {
    ::Sleep(ms);
}

uint16_t Win32Host::SystemLanguageId() {
    return GetSystemDefaultLangID();
}

std::unique_ptr<IHostFile> Win32Host::OpenFile(const std::string& name, std::string& errorText) {
    return OpenFileForReading(name, errorText);
}

std::vector<std::string> Win32Host::ListFiles(const std::string& pattern) {
    return ListMatchingFiles(pattern);
}

void Win32Host::HoldSessionEnd(const std::string& reason) {
    // Set even without a window: this flag alone decides the answer to WM_QUERYENDSESSION, and the
    // reason is only text for display.
    m_sessionEndHeld = true;
    if (HWND window = Window()) {
        ShutdownBlockReasonCreate(window, Utf8ToWide(reason).c_str());
    }
}

void Win32Host::ReleaseSessionEnd() {
    // WM_NCDESTROY also calls this when nothing is held.
    if (!m_sessionEndHeld) {
        return;
    }
    m_sessionEndHeld = false;
    if (HWND window = Window()) {
        ShutdownBlockReasonDestroy(window);
    }
}

std::filesystem::path Win32Host::InstallLogPath() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    // A length beyond the buffer is the size needed, not a path.
    if (length == 0 || length > MAX_PATH) {
        return {};
    }
    return std::filesystem::path(std::wstring(folder, length)) / L"QvzInstaller.log";
}

std::unique_ptr<ILogStore> Win32Host::OpenInstallLog() {
    const std::filesystem::path path = InstallLogPath();
    std::string problem;
    return path.empty() ? nullptr : OpenWin32LogStore(path, problem);
}

std::string Win32Host::WorkingFolder() {
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(length, L'\0');
    const DWORD written = length == 0 ? 0 : GetCurrentDirectoryW(length, folder.data());
    folder.resize(written < length ? written : 0);
    return WideToUtf8(folder);
}

std::string Win32Host::FullPath(const std::string& name) {
    const std::wstring wide = Utf8ToWide(name);
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(length, L'\0');
    const DWORD written =
        length == 0 ? 0 : GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length) {
        return name;
    }
    full.resize(written);
    return WideToUtf8(full);
}

void Win32Host::CloseRefused() {
    MessageBeep(MB_OK);
}

bool Win32Host::CreateInstanceGuard(const std::string& name) {
    // Create and test in one call, so that two copies started together cannot both run.
    HANDLE guard = CreateMutexW(nullptr, FALSE, Utf8ToWide(name).c_str());
    const DWORD error = GetLastError();
    if (guard == nullptr) {
        // A copy of another user holds it; any other failure runs without a guard.
        return error != ERROR_ACCESS_DENIED;
    }
    // An existing mutex still returns a valid handle, and only the error code tells it from a new
    // one. The copy that created it keeps its own handle, so closing this one leaves the guard in
    // place.
    if (error == ERROR_ALREADY_EXISTS) {
        CloseHandle(guard);
        return false;
    }
    m_guard = guard;
    return true;
}

} // namespace qvz
