#pragma once

#include "log/LogStore.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qvz {

enum class BoxIcon { Information, Exclamation, Stop };
enum class BoxButtons { Ok, OkCancel };

// An open data file: read-only, opened without sharing.
class IHostFile {
public:
    virtual ~IHostFile() = default;
    virtual uint64_t Length() = 0;
    // Reads exactly `count` bytes from the current position; on failure fills `errorText`.
    virtual bool Read(uint8_t* dst, uint32_t count, std::string& errorText) = 0;
};

// What the installer window is to the host: the host's message loop calls these on the
// user-interface thread, one message at a time.
class IDialogClient {
public:
    virtual ~IDialogClient() = default;
    virtual bool OnInitDialog() = 0;
    // WM_COMMAND with the id in the low word (engine events, kIdOk, kIdCancel).
    virtual void OnCommand(uint32_t id) = 0;
    virtual void OnTimer(uint32_t id) = 0;
    virtual int OnDeviceChange(uint32_t eventType, uintptr_t data) = 0;
    virtual void OnDestroy() = 0;
};

// Window services: everything the portable core needs from the framework and Win32 user and
// kernel services. One implementation per host (win32, terminal, sim).
class IHost {
public:
    virtual ~IHost() = default;

    // Runs the dialog modally until EndDialog; calls OnInitDialog first and OnDestroy last.
    virtual int RunModal(IDialogClient& dialog) = 0;
    virtual void EndDialog(int result) = 0;

    // Posts to the application's main window. Safe from any thread. False when there is no
    // main window (nothing posted).
    virtual bool PostToMain(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;

    virtual void SetTimer(uint32_t id, uint32_t periodMs) = 0;
    virtual void KillTimer(uint32_t id) = 0;

    // Blocks the calling thread; on the user-interface thread no message is handled meanwhile.
    virtual void Sleep(uint32_t ms) = 0;

    // Modal message box captioned with the application's name; runs a nested message loop
    // while open. Returns kIdOk or kIdCancel. Text is UTF-8.
    virtual int MessageBox(const std::string& text, BoxIcon icon, BoxButtons buttons) = 0;

    // Controls of the installer window. SetControlText repaints the control at once.
    virtual void SetControlText(int controlId, const std::string& text) = 0;
    virtual std::string GetControlText(int controlId) = 0;
    virtual void EnableControl(int controlId, bool enable) = 0;
    // Progress bars: lo/hi as PBM_SETRANGE32 takes them (PBM_SETRANGE passes 16-bit values).
    virtual void ProgressSetRange(int controlId, int32_t lo, int32_t hi) = 0;
    virtual void ProgressSetStep(int controlId, int32_t step) = 0;
    virtual void ProgressSetPos(int controlId, int32_t pos) = 0;
    virtual void ProgressDeltaPos(int controlId, int32_t delta) = 0;

    virtual uint16_t SystemLanguageId() = 0;

    // Files of the working directory. Open fails with the platform's error text.
    virtual std::unique_ptr<IHostFile> OpenFile(const std::string& name,
                                                std::string& errorText) = 0;
    // Names (no folder) of the working directory's files matching a pattern such as "*.qvz",
    // in the platform's order, matched without regard to letter case.
    virtual std::vector<std::string> ListFiles(const std::string& pattern) = 0;

    // The working directory as the person would find it (an absolute path, UTF-8), and the
    // full path of one of its files: what the install log names.
    virtual std::string WorkingFolder() { return "."; }
    virtual std::string FullPath(const std::string& name) { return name; }

    // Creates the named single-instance guard in one step; false when it already exists.
    virtual bool CreateInstanceGuard(const std::string& name) = 0;

    // While an install runs, ending the session (a shutdown, a log-off) or the program from
    // outside the window is held back, with `reason` shown where the platform shows one;
    // released when the run ends.
    virtual void HoldSessionEnd(const std::string& reason) { (void)reason; }
    virtual void ReleaseSessionEnd() {}

    // A close of the window was refused while an install runs: where the platform has a way
    // to show it (a beep, as a dialog gives for a refused key), it does.
    virtual void CloseRefused() {}

    // The file the install log appends to; empty: no log.
    virtual std::filesystem::path InstallLogPath() { return {}; }
    // That file, opened by the platform's rules for it; null: no log (the host says why where
    // it can, once, and the install goes on).
    virtual std::unique_ptr<ILogStore> OpenInstallLog() { return nullptr; }
    // The local date and time as "YYYY-MM-DD HH:MM:SS".
    virtual std::string LocalTimeText();
};

} // namespace qvz
