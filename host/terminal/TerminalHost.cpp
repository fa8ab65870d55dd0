#include "host/terminal/TerminalHost.h"

#include "host/DialogDispatch.h"
#include "host/FolderText.h"
#include "host/WindowIds.h"
#include "host/terminal/LogLocation.h"
#include "log/PosixLogStore.h"
#include "text/EscapedText.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace qvz {

namespace {

std::ostream& OutputOf(const TerminalHostConfig& config) {
    return config.output != nullptr ? *config.output : std::cout;
}

bool AnsiOf(const TerminalHostConfig& config) {
    if (config.ansi) {
        return *config.ansi;
    }
    return config.output == nullptr && isatty(STDOUT_FILENO) != 0 &&
           TermTakesEscapes(std::getenv("TERM"));
}

constexpr uint16_t kEnglish = 1033;
constexpr uint16_t kJapanese = 1041;
// Kana and kanji of the installer's Japanese texts: a codeset that has these shows them all.
constexpr const char* kJapaneseProbe = "インストールが完了しました。本体の電源を切り";

int ColumnsOf(const TerminalHostConfig& config) {
    if (config.columns) {
        return *config.columns;
    }
    winsize size{};
    if (config.output == nullptr && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
        size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

} // namespace

TerminalHost::TerminalHost(TerminalHostConfig config)
    : m_config(std::move(config)),
      m_codeset(m_config.codeset.value_or(TerminalCodeset::FromEnvironment())),
      m_languageId(m_config.languageId.value_or(
          LanguageIdFromLocale(std::getenv("LC_ALL"), std::getenv("LANG")))),
      m_inputIsTerminal(m_config.inputIsTerminal.value_or(isatty(m_config.inputFd) != 0)),
      m_view(OutputOf(m_config), AnsiOf(m_config), ColumnsOf(m_config), &m_codeset),
      m_input(m_config.inputFd), m_guards(m_config.guardDir) {
    // Texts the terminal would show as the wrong characters are no texts: English instead.
    if (m_languageId == kJapanese && !m_codeset.CanShow(kJapaneseProbe)) {
        m_languageId = kEnglish;
        m_languageNote = "The terminal's character set (" + m_codeset.Name() +
                         ") has no Japanese: the texts are in English.";
    }
}

TerminalHost::~TerminalHost() = default;

int TerminalHost::RunModal(IDialogClient& dialog) {
    if (m_dialog != nullptr) {
        return -1;
    }
    m_dialog = &dialog;
    m_endRequested = false;
    m_dialogResult = 0;
    m_closePressedAtEnd = false;
    m_queue.Open();
    if (m_config.catchInterrupt) {
        m_interrupt.Install();
    }
    if (m_inputIsTerminal) {
        m_echo.Begin(m_config.inputFd);
    }

    if (!m_languageNote.empty()) {
        m_view.Notice(m_languageNote);
        m_languageNote.clear();
    }
    dialog.OnInitDialog();
    // The window appears once its initialisation has returned, as a dialog does.
    if (!m_endRequested) {
        m_view.Show(m_window);
    }
    RunLoop(std::nullopt);
    dialog.OnDestroy();

    m_view.Hide();
    m_queue.Close();
    m_timers.Clear();
    m_interrupt.Uninstall();
    m_echo.End();
    m_dialog = nullptr;
    return m_dialogResult;
}

void TerminalHost::EndDialog(int result) {
    m_endRequested = true;
    m_dialogResult = result;
}

bool TerminalHost::PostToMain(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return m_queue.Post(PostedMessage{message, wParam, lParam});
}

void TerminalHost::SetTimer(uint32_t id, uint32_t periodMs) {
    const SteadyClock::time_point now = SteadyClock::now();
    m_timers.Set(id, periodMs, now);
    if (id == kReplyWaitTimer) { // a new wait
        m_replyWaitSince = now;
        UpdateReplyWait();
    }
}

void TerminalHost::KillTimer(uint32_t id) {
    m_timers.Kill(id);
    if (id == kReplyWaitTimer) {
        m_replyWaitSince.reset();
        UpdateReplyWait();
    }
}

void TerminalHost::UpdateReplyWait() {
    const int seconds =
        m_replyWaitSince ? ShownReplyWaitSeconds(SteadyClock::now() - *m_replyWaitSince) : 0;
    if (seconds != m_window.replyWaitSeconds) {
        m_window.replyWaitSeconds = seconds;
        Redraw();
    }
}

void TerminalHost::Sleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int TerminalHost::MessageBox(const std::string& text, BoxIcon icon, BoxButtons buttons) {
    const bool prompted = m_inputIsTerminal;
    if (prompted) {
        // Keys pressed before the box appeared do not answer it.
        m_echo.DiscardTyped();
        m_input.Discard(true);
        m_echo.SetEcho(true);
    }
    m_view.OpenBox(m_config.appName, text, icon, buttons, prompted);
    ++m_boxDepth;
    const LoopEnd end = RunLoop(buttons);
    --m_boxDepth;
    if (prompted) {
        m_echo.SetEcho(m_boxDepth > 0);
    }
    m_view.CloseBox(end.answer, prompted && end.byLine);
    m_boxes.push_back(ShownBox{text, icon, buttons, end.answer});
    return end.answer;
}

bool TerminalHost::WatchingForClose() const {
    return m_dialog != nullptr && m_boxDepth == 0 && m_window.closeEnabled;
}

TerminalHost::LoopEnd TerminalHost::RunLoop(std::optional<BoxButtons> prompt) {
    for (;;) {
        if (m_endRequested) {
            // The window is going away: a box still open goes with it, unanswered.
            const bool cancel = prompt && *prompt == BoxButtons::OkCancel;
            return LoopEnd{cancel ? kIdCancel : kIdOk, false};
        }
        if (prompt) {
            if (std::optional<std::string> line = m_input.TakeLine()) {
                return LoopEnd{AnswerFor(*line, *prompt), true};
            }
            if (m_input.Exhausted()) {
                return LoopEnd{kIdOk, false};
            }
        } else if (WatchingForClose()) {
            if (m_input.TakeLine()) {
                PostToMain(kMsgCommand, static_cast<uintptr_t>(kIdOk), 0);
            } else if (m_input.Exhausted() && !m_closePressedAtEnd) {
                // Nobody is left to press Close.
                m_closePressedAtEnd = true;
                PostToMain(kMsgCommand, static_cast<uintptr_t>(kIdOk), 0);
            }
        }
        m_timers.Update(SteadyClock::now());
        UpdateReplyWait();
        const bool ready = !m_queue.Empty() || m_timers.AnyDue();
        Wait(!ready, prompt.has_value() || WatchingForClose());
        DispatchOne();
    }
}

void TerminalHost::Wait(bool block, bool watchInput) {
    // A negative descriptor is passed over by poll.
    pollfd fds[4] = {{m_queue.WakeFd(), POLLIN, 0},
                     {m_interrupt.ReadFd(), POLLIN, 0},
                     {m_config.stopFd, POLLIN, 0},
                     {-1, 0, 0}};
    nfds_t count = 3;
    if (watchInput && !m_input.Ended() && !m_input.HasLine()) {
        fds[3] = {m_input.Fd(), POLLIN, 0};
        count = 4;
    }
    int timeoutMs = 0;
    if (block) {
        timeoutMs = -1;
        if (const auto next = m_timers.NextDue()) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*next - SteadyClock::now());
            timeoutMs = static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
        }
    }
    if (poll(fds, count, timeoutMs) <= 0) {
        return;
    }
    if (fds[0].revents != 0) {
        m_queue.DrainWake();
    }
    if (fds[1].revents != 0) {
        for (int presses = m_interrupt.Take(); presses > 0 && !m_endRequested; --presses) {
            OnInterrupt();
        }
    }
    if (fds[2].revents != 0 && !m_endRequested) {
        OnStopSignal();
    }
    if (count == 4 && fds[3].revents != 0) {
        m_input.ReadAvailable();
    }
}

// The program is being stopped: the window closes now, whatever runs, and whoever stopped it
// is told (the pipe stays readable; the program reads what came).
void TerminalHost::OnStopSignal() {
    m_stoppedBySignal = true;
    m_view.Notice("Stopped by a signal: the window closes.");
    EndDialog(kIdCancel);
}

void TerminalHost::OnInterrupt() {
    switch (m_interruptRule.OnInterrupt(SteadyClock::now(), m_sessionEndHold.has_value())) {
    case InterruptRule::Action::Close:
        PostToMain(kMsgClose, 0, 0);
        break;
    case InterruptRule::Action::Refuse:
        m_view.Notice(*m_sessionEndHold);
        m_view.Notice("Ctrl-C again within 3 s closes the window anyway.");
        PostToMain(kMsgClose, 0, 0); // the window refuses it, and says so in its log
        break;
    case InterruptRule::Action::Force:
        m_view.Notice("Closed by a second Ctrl-C while the install was running.");
        EndDialog(kIdCancel);
        break;
    }
}

void TerminalHost::HoldSessionEnd(const std::string& reason) {
    m_sessionEndHold = reason;
}

void TerminalHost::ReleaseSessionEnd() {
    m_sessionEndHold.reset();
    m_interruptRule.Reset();
    m_runEnded = true;
}

std::filesystem::path TerminalHost::InstallLogPath() {
    return m_config.logPath ? *m_config.logPath : DefaultInstallLogPath();
}

std::unique_ptr<ILogStore> TerminalHost::OpenInstallLog() {
    const std::filesystem::path path = InstallLogPath();
    if (path.empty()) {
        return nullptr;
    }
    std::string problem;
    std::unique_ptr<ILogStore> store = OpenPosixLogStore(path, problem);
    if (!store) {
        Errors() << EscapeText(m_config.appName) << ": the install log "
                 << EscapeText(path.string()) << " " << EscapeText(problem)
                 << ": nothing is logged\n";
    }
    return store;
}

std::ostream& TerminalHost::Errors() const {
    return m_config.errors != nullptr ? *m_config.errors : std::cerr;
}

bool TerminalHost::DispatchOne() {
    std::optional<PostedMessage> message = m_queue.Take();
    if (!message) {
        // Timer messages only when nothing posted waits.
        m_timers.Update(SteadyClock::now());
        const std::optional<uint32_t> timer = m_timers.TakeDue();
        if (!timer) {
            return false;
        }
        message = PostedMessage{kMsgTimer, *timer, 0};
    }
    Dispatch(*message);
    return true;
}

void TerminalHost::Dispatch(const PostedMessage& message) {
    if (m_dialog != nullptr) {
        DispatchToDialog(*m_dialog, message.message, message.wParam, message.lParam);
    }
}

std::unique_ptr<IHostFile> TerminalHost::OpenFile(const std::string& name, std::string& errorText) {
    return OpenSharedNothing(m_config.workDir, name, errorText);
}

std::vector<std::string> TerminalHost::ListFiles(const std::string& pattern) {
    return ListMatchingFiles(m_config.workDir, pattern);
}

std::string TerminalHost::WorkingFolder() {
    return FolderText(m_config.workDir);
}

std::string TerminalHost::FullPath(const std::string& name) {
    return FileInFolderText(m_config.workDir, name);
}

bool TerminalHost::CreateInstanceGuard(const std::string& name) {
    const InstanceGuards::Result result = m_guards.Take(name);
    if (result == InstanceGuards::Result::Untrusted) {
        Errors() << EscapeText(m_config.appName) << ": " << EscapeText(m_guards.Problem())
                 << ": not started\n";
    }
    return result == InstanceGuards::Result::Taken;
}

} // namespace qvz
