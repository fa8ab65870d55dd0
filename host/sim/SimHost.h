#pragma once

#include "host/DeliveryScheduler.h"
#include "host/FolderText.h"
#include "host/Host.h"
#include "host/sim/SimEvent.h"
#include "host/sim/SimMachine.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qvz {

// A working directory held in memory: file names and their bytes.
using SimFiles = std::map<std::string, std::vector<uint8_t>>;

struct SimHostConfig {
    std::filesystem::path workDir = ".";
    // When set, the working directory is these files and `workDir` is not read: no disk is
    // touched, and hosts may share one set.
    std::shared_ptr<const SimFiles> files;
    uint16_t languageId = 1033;
    // The scripted user's button for each message box, in order (kIdOk or kIdCancel); OK once
    // the list is used up. A box with only an OK button is answered OK whatever the list says.
    std::vector<int> answers;
    uint32_t thinkMs = 1000;
    // Nothing visible for this long: the scripted user presses Close if it is enabled, else
    // closes the window. 0: no idle rule.
    uint32_t idleSeconds = 300;
    // The run is stopped at this virtual time. 0: no limit.
    uint32_t maxSeconds = 7200;
    // Shared with other hosts to meet their instance guard; null: a machine of its own.
    std::shared_ptr<SimMachine> machine;
    // False: status and bar changes update the controls (and count as visible) without a
    // transcript event, for measurements of the installer's own memory and time.
    bool recordProgress = true;
    // Virtual times at which the person tries to close the window (Esc, the close box,
    // Alt+F4: the Cancel command). An attempt while a message box is open waits until the box
    // has been answered, as the window cannot be reached before.
    std::vector<uint32_t> closeAtMs;
    // Where the install log goes, and how it is opened; no opener: no log.
    std::filesystem::path logPath;
    std::function<std::unique_ptr<ILogStore>()> openLog;
    // When set, each event is handed here once it is complete (a box when it is answered, a
    // close attempt when the window has handled it), in the order they happened, and then
    // let go: memory stays bounded however long the run. Finish hands over the rest. Unset:
    // every event is kept (Events()).
    std::function<void(const SimEvent&)> eventSink;
};

// A progress bar as the control holds it. The position stays within the range, as the
// control keeps it.
struct SimBar {
    int32_t lo = 0;
    int32_t hi = 100;
    int32_t step = 10;
    int32_t pos = 0;
};

// Window services on a virtual clock, and the driver side's scheduler on the same clock.
// Deterministic and single-threaded: the message loops, the timers, the scripted user and the
// scheduled driver actions all run on the caller's thread; only PostToMain and SendToMain may
// be called from other threads.
class SimHost final : public IHost, public IDeliveryScheduler {
public:
    explicit SimHost(SimHostConfig config = {});
    ~SimHost() override;
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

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
    uint16_t SystemLanguageId() override { return m_config.languageId; }
    std::unique_ptr<IHostFile> OpenFile(const std::string& name, std::string& errorText) override;
    std::vector<std::string> ListFiles(const std::string& pattern) override;
    bool CreateInstanceGuard(const std::string& name) override;
    void HoldSessionEnd(const std::string& reason) override;
    void ReleaseSessionEnd() override;
    std::filesystem::path InstallLogPath() override { return m_config.logPath; }
    std::unique_ptr<ILogStore> OpenInstallLog() override {
        return m_config.openLog ? m_config.openLog() : nullptr;
    }
    std::string WorkingFolder() override { return FolderText(m_config.workDir); }
    std::string FullPath(const std::string& name) override {
        return FileInFolderText(m_config.workDir, name);
    }
    void CloseRefused() override { ++m_closeRefusals; }
    // The virtual clock as a date: 2000-01-01 00:00:00 at virtual time 0.
    std::string LocalTimeText() override;

    // --- IDeliveryScheduler ---
    uint32_t NowMs() override { return static_cast<uint32_t>(m_nowMs); }
    void Schedule(uint32_t delayMs, std::function<void()> action) override;
    // The virtual clock moves on, the driver's actions run: the user-interface thread only.
    void Hold(uint32_t ms) override { AdvanceTo(m_nowMs + ms); }

    // --- Wiring for the harness ---
    void RecordSend(const uint8_t* bytes, size_t length);
    void RecordReceive(const uint8_t* bytes, size_t length);
    void RecordDeviceChange();
    // A message sent to the window from another thread (as the system sends WM_DEVICECHANGE):
    // handled at the next turn of a message loop, ahead of posted messages. False when there
    // is no window.
    bool SendToMain(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Stops the run where it stands without an `end` event (a failure of the harness itself).
    void Abort();
    // Stops the run with `end` (limit) when the real clock passes `deadline`, as the virtual
    // limit would: a run whose virtual clock stands still never meets the virtual one.
    void SetRealTimeDeadline(std::chrono::steady_clock::time_point deadline);
    bool RealTimeLimitReached() const { return m_realTimeLimitReached; }
    // Records `end` (closed) when the run has not recorded one, as when no dialog ran.
    void Finish();

    // --- For tests ---
    // Opening `name` (compared ignoring case) fails with this platform error text.
    void FailOpen(const std::string& name, const std::string& errorText);
    // Called with each command id just before the window handles it, so that a check can tell
    // when the installer read its input; nothing of it goes into the transcript.
    void SetCommandObserver(std::function<void(uint32_t id)> observer) {
        m_commandObserver = std::move(observer);
    }

    // --- Reading back ---
    uint64_t Now() const { return m_nowMs; }
    // Every event so far; with an event sink, those not yet handed to it.
    const std::vector<SimEvent>& Events() const { return m_events; }
    // How many events were recorded, those handed to the sink included.
    uint64_t EventCount() const { return m_eventsPassed + m_events.size(); }
    bool Stopped() const { return m_stopped; }
    std::optional<EndReason> End() const;
    bool ControlEnabled(int controlId) const;
    SimBar Bar(int controlId) const;
    bool TimerRunning(uint32_t id) const { return m_timers.count(id) != 0; }
    int BoxesOpen() const { return m_boxDepth; }
    // The reason the session's end is held back with; empty while it is not.
    const std::string& SessionEndHold() const { return m_sessionEndHold; }
    // How often the session's end was held back, and released.
    int SessionEndHolds() const { return m_sessionEndHolds; }
    int SessionEndReleases() const { return m_sessionEndReleases; }
    // How often the window told the person that it refused to close.
    int CloseRefusals() const { return m_closeRefusals; }

private:
    struct Message {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    struct Timer {
        uint64_t periodMs;
        uint64_t nextDueMs;
        bool pending = false;
        uint64_t firedAtMs = 0;
    };
    static constexpr uint64_t kNever = UINT64_MAX;

    // One message loop: the dialog's (until EndDialog) or a message box's (until `untilMs`).
    void RunLoop(std::optional<uint64_t> untilMs);
    void RunDueActions() { AdvanceTo(m_nowMs); }
    // Moves the clock to `targetMs`, running each driver action at its due time.
    void AdvanceTo(uint64_t targetMs);
    void FireDueTimers();
    void ApplyIdleRule();
    bool DispatchOne();
    void Dispatch(const Message& msg);
    // The person's next close attempt, when it is due and the window can be reached.
    bool DispatchCloseAttempt();
    uint64_t NextCloseAttemptMs() const;
    uint64_t NextWakeMs(std::optional<uint64_t> untilMs) const;
    bool PastRealTimeDeadline();
    uint64_t IdleDeadlineMs() const;

    // The new event, or null once the run has ended or stopped. Its fields are filled by the
    // caller; an event filled later again (a box's answer) is marked unfinished meanwhile.
    SimEvent* Record(SimEventKind kind);
    SimEvent& EventAt(uint64_t number) { return m_events[number - m_eventsPassed]; }
    void MarkUnfinished(uint64_t number) { m_unfinished.push_back(number); }
    void MarkFinished(uint64_t number);
    // Hands the complete events at the front to the sink; with `all`, every event.
    void PassOnEvents(bool all);
    bool Recording() const { return !m_endRecorded && !m_stopped; }
    void MarkVisible() { m_lastVisibleMs = m_nowMs; }
    void StopWithEnd(EndReason reason);
    void RecordBar(int controlId, BarOp op, int32_t value);
    SimBar& BarState(int controlId);

    SimHostConfig m_config;
    std::shared_ptr<SimMachine> m_machine;
    uint64_t m_nowMs = 0;

    IDialogClient* m_dialog = nullptr;
    std::atomic<bool> m_hasWindow{false};
    bool m_endRequested = false;
    int m_dialogResult = 0;
    int m_boxDepth = 0;
    size_t m_answersUsed = 0;

    std::mutex m_queueMutex;
    std::deque<Message> m_posted;
    std::deque<Message> m_sent;

    std::map<uint32_t, Timer> m_timers;
    // Keyed by (due time, order of scheduling).
    std::map<std::pair<uint64_t, uint64_t>, std::function<void()>> m_actions;
    uint64_t m_actionSeq = 0;

    uint64_t m_lastVisibleMs = 0;
    bool m_idleFired = false;
    bool m_stopped = false;
    std::function<void(uint32_t id)> m_commandObserver;
    bool m_endRecorded = false;
    std::optional<std::chrono::steady_clock::time_point> m_realDeadline;
    uint32_t m_turnsSinceClockRead = 0;
    bool m_realTimeLimitReached = false;
    EndReason m_endReason = EndReason::Closed;

    std::vector<SimEvent> m_events;
    uint64_t m_eventsPassed = 0;        // handed to the sink and let go
    std::vector<uint64_t> m_unfinished; // events still being filled, by number
    std::map<int, std::string> m_texts;
    std::map<int, bool> m_enabled;
    std::map<int, SimBar> m_bars;
    std::map<std::string, std::string> m_failOpen; // lower-cased name -> error text
    std::set<std::string> m_guards;
    std::vector<uint32_t> m_closeAtMs; // sorted; the next one first
    size_t m_closeAttempts = 0;        // of m_closeAtMs, made
    std::string m_sessionEndHold;
    int m_sessionEndHolds = 0;
    int m_sessionEndReleases = 0;
    int m_closeRefusals = 0;
};

} // namespace qvz
