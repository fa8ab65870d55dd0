#pragma once

#include "host/Host.h"
#include "host/WindowIds.h"
#include "host/terminal/HostFiles.h"
#include "host/terminal/InterruptPipe.h"
#include "host/terminal/InterruptRule.h"
#include "host/terminal/PostedQueue.h"
#include "host/terminal/PromptInput.h"
#include "host/terminal/WindowTimers.h"
#include "host/terminal/WindowView.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qvz {

struct TerminalHostConfig {
    // Where the data files are; also the folder of ListFiles.
    std::filesystem::path workDir = ".";
    // The caption of every message box: the program's name.
    std::string appName = "QVZInstaller";
    // Where the answers to the message boxes come from.
    int inputFd = 0;
    // Where the window is drawn; null: standard output.
    std::ostream* output = nullptr;
    // Unset: whether `inputFd` is a terminal. A terminal waits for typed answers with a prompt.
    std::optional<bool> inputIsTerminal;
    // Unset: ANSI drawing when `output` is standard output, that is a terminal, and TERM names
    // one that takes escape sequences (set, and not "dumb"); else one line per change.
    std::optional<bool> ansi;
    // Unset: the terminal's width, else 80.
    std::optional<int> columns;
    // Folder of the instance guard's lock file; empty: GuardFolder($XDG_RUNTIME_DIR).
    std::filesystem::path guardDir;
    // Unset: from LC_ALL and LANG. Japanese becomes English where `codeset` cannot show it.
    std::optional<uint16_t> languageId;
    // The character set the terminal writes in; unset: the locale's
    // (TerminalCodeset::FromEnvironment).
    std::optional<std::string> codeset;
    // Read end of a pipe that a stopping signal writes to (StopSignals): the window closes at
    // once, as by a second Ctrl-C, and the program ends in its own time. -1: none.
    int stopFd = -1;
    // Ctrl-C closes the window while the dialog runs; while an install runs the window
    // refuses, and a second Ctrl-C within 3 s closes it anyway.
    bool catchInterrupt = true;
    // The install log; unset: DefaultInstallLogPath(); empty: no log.
    std::optional<std::filesystem::path> logPath;
    // Where a log or a guard that cannot be used is told of, one line each; null: standard
    // error.
    std::ostream* errors = nullptr;
};

// Window services for Linux in real time, drawn in the terminal. The thread that calls
// RunModal is the user-interface thread: it runs the message loop, the timers, the drawing and
// the prompts; other threads may only call PostToMain.
//
// Input: a message box waits for one line (Enter = OK, "c" then Enter = Cancel), handling
// messages and timers meanwhile; end of input answers OK. While no box is open and the Close
// button is enabled, a line (or the end of input) presses Close.
class TerminalHost final : public IHost {
public:
    explicit TerminalHost(TerminalHostConfig config = {});
    ~TerminalHost() override;
    TerminalHost(const TerminalHost&) = delete;
    TerminalHost& operator=(const TerminalHost&) = delete;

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
    uint16_t SystemLanguageId() override { return m_languageId; }
    std::unique_ptr<IHostFile> OpenFile(const std::string& name, std::string& errorText) override;
    std::vector<std::string> ListFiles(const std::string& pattern) override;
    bool CreateInstanceGuard(const std::string& name) override;
    void HoldSessionEnd(const std::string& reason) override;
    void ReleaseSessionEnd() override;
    std::filesystem::path InstallLogPath() override;
    std::unique_ptr<ILogStore> OpenInstallLog() override;
    std::string WorkingFolder() override;
    std::string FullPath(const std::string& name) override;

    // --- Reading back ---
    const WindowState& Window() const { return m_window; }
    // The message boxes shown so far, with their answers (kIdOk or kIdCancel).
    struct ShownBox {
        std::string text;
        BoxIcon icon;
        BoxButtons buttons;
        int answer;
    };
    const std::vector<ShownBox>& Boxes() const { return m_boxes; }
    // Why the instance guard could not be trusted; empty when it was taken or another copy
    // holds it.
    const std::string& GuardProblem() const { return m_guards.Problem(); }
    // Whether a stopping signal closed the window.
    bool StoppedBySignal() const { return m_stoppedBySignal; }

private:
    // One message loop: the dialog's when `prompt` is unset (until EndDialog), else a message
    // box's (until its answer, which it returns).
    struct LoopEnd {
        int answer = kIdOk;
        bool byLine = false; // a typed line answered, not the end of input or of the dialog
    };
    LoopEnd RunLoop(std::optional<BoxButtons> prompt);
    // Polls the wake pipe, the interrupt pipe and, when `watchInput`, the input; with `block`
    // it sleeps until one of them is readable or the next timer falls due.
    void Wait(bool block, bool watchInput);
    bool DispatchOne();
    void Dispatch(const PostedMessage& message);
    bool WatchingForClose() const;
    void OnInterrupt();
    void OnStopSignal();
    // The seconds a reply has been awaited, beside the status once they reach 5.
    void UpdateReplyWait();
    void Redraw() { m_view.Update(m_window); }
    std::ostream& Errors() const;
    BarState* Bar(int controlId);

    TerminalHostConfig m_config;
    TerminalCodeset m_codeset;
    uint16_t m_languageId;
    std::string m_languageNote; // said when the window shows: why the texts are English
    bool m_inputIsTerminal;
    TerminalView m_view;
    LineInput m_input;
    TerminalEcho m_echo;
    InterruptPipe m_interrupt;
    InterruptRule m_interruptRule;
    std::optional<std::string> m_sessionEndHold; // the reason, while held
    InstanceGuards m_guards;

    PostedQueue m_queue;
    WindowTimers m_timers;
    IDialogClient* m_dialog = nullptr;
    bool m_endRequested = false;
    int m_dialogResult = 0;
    int m_boxDepth = 0;
    bool m_closePressedAtEnd = false;

    WindowState m_window;
    std::map<int, std::string> m_texts;
    std::vector<ShownBox> m_boxes;
    std::optional<SteadyClock::time_point> m_replyWaitSince; // while the wait timer runs
    bool m_runEnded = false; // a run held the session's end and has let it go
    bool m_logNamed = false; // the log's path was said after a stop
    bool m_stoppedBySignal = false;
};

} // namespace qvz
