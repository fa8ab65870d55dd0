/*
 * Drives a dialog through a whole run on a virtual clock, without waiting in real time. RunLoop
 * takes turns: it runs due driver actions, marks due timers, dispatches one message, and lets
 * AdvanceTo move the clock to the next wake-up when no message is waiting. A message box runs the
 * same loop nested inside the handler that opened it. Once m_stopped is set, the loops return at
 * their next check and further boxes are cancelled, so the installer's own calls can unwind.
 */
#include "host/sim/SimHost.h"

#include "host/DialogDispatch.h"
#include "host/WindowIds.h"

#include <algorithm>
#include <cstdio>

namespace qvz {

SimHost::SimHost(SimHostConfig config)
    : m_config(std::move(config)), m_machine(m_config.machine), m_closeAtMs(m_config.closeAtMs) {
    if (!m_machine) {
        m_machine = std::make_shared<SimMachine>();
    }
    // Attempts are taken by index from the front, so the times must be in ascending order.
    std::sort(m_closeAtMs.begin(), m_closeAtMs.end());
}

SimHost::~SimHost() {
    // The process ends: the system closes its kernel objects.
    for (const std::string& name : m_guards) {
        // Only names this host created are in m_guards, so a guard held by another host on the
        // same machine stays.
        m_machine->ReleaseName(name);
    }
}

int SimHost::RunModal(IDialogClient& dialog) {
    if (m_dialog != nullptr) {
        return -1;
    }
    m_dialog = &dialog;
    // Cleared before OnInitDialog, so that an EndDialog called in there still counts: the loop
    // then returns on its first turn.
    m_endRequested = false;
    m_dialogResult = 0;
    m_hasWindow = true;

    dialog.OnInitDialog();
    RunLoop(std::nullopt);
    dialog.OnDestroy();

    m_hasWindow = false;
    m_timers.clear();
    {
        std::lock_guard lock(m_queueMutex);
        m_posted.clear();
        m_sent.clear();
    }
    m_dialog = nullptr;
    if (Recording()) {
        StopWithEnd(m_idleFired ? EndReason::Idle : EndReason::Closed);
    }
    return m_dialogResult;
}

void SimHost::EndDialog(int result) {
    // Only a request: the current handler finishes first, and an open box still runs to its own
    // end time, because its loop does not look at this flag.
    m_endRequested = true;
    m_dialogResult = result;
}

bool SimHost::PostToMain(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (!m_hasWindow) {
        return false;
    }
    std::lock_guard lock(m_queueMutex);
    m_posted.push_back({message, wParam, lParam});
    return true;
}

bool SimHost::SendToMain(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (!m_hasWindow) {
        return false;
    }
    std::lock_guard lock(m_queueMutex);
    m_sent.push_back({message, wParam, lParam});
    return true;
}

void SimHost::SetTimer(uint32_t id, uint32_t periodMs) {
    // The platform raises shorter periods to its minimum of 10 ms.
    const uint64_t period = std::max<uint32_t>(periodMs, 10);
    // Setting a running timer again starts its period afresh and drops a firing not yet
    // dispatched. The minimum also keeps the period from being zero, by which FireDueTimers
    // divides.
    m_timers[id] = Timer{period, m_nowMs + period};
}

void SimHost::KillTimer(uint32_t id) {
    m_timers.erase(id);
}

void SimHost::Sleep(uint32_t ms) {
    // Driver actions run during the sleep, but messages and timers wait for the next turn of a
    // loop.
    AdvanceTo(m_nowMs + ms);
}

void SimHost::Schedule(uint32_t delayMs, std::function<void()> action) {
    // The sequence number keeps keys unique and orders equal times: two actions due at 500 run as
    // they were scheduled.
    m_actions.emplace(std::make_pair(m_nowMs + delayMs, m_actionSeq++), std::move(action));
}

int SimHost::MessageBox(const std::string& text, BoxIcon icon, BoxButtons buttons) {
    if (m_stopped) {
        return kIdCancel;
    }
    int answer = kIdOk;
    if (m_answersUsed < m_config.answers.size() && buttons == BoxButtons::OkCancel &&
        m_config.answers[m_answersUsed] == kIdCancel) {
        answer = kIdCancel;
    }
    // Every box uses up an entry, even one with only an OK button. With answers {Cancel, Cancel},
    // an OK box returns OK and the OK/Cancel box after it returns Cancel.
    ++m_answersUsed;

    // The event is kept by number, not by pointer: the nested loop can record more events, and the
    // vector may then move its elements.
    const uint64_t number = EventCount();
    const bool recorded = Record(SimEventKind::Box) != nullptr;
    if (recorded) {
        SimEvent& box = EventAt(number);
        box.text = text;
        box.icon = icon;
        box.buttons = buttons;
        MarkUnfinished(number);
    }
    MarkVisible();

    ++m_boxDepth;
    // Posted messages and timers still reach the dialog while the box is open; the depth count
    // only keeps the scripted close attempts away.
    RunLoop(m_nowMs + m_config.thinkMs);
    --m_boxDepth;

    if (m_stopped) {
        return kIdCancel;
    }
    if (recorded) {
        EventAt(number).answer = answer;
        MarkFinished(number);
    }
    // The idle period is counted from the box's closing, not from its opening.
    MarkVisible();
    return answer;
}

void SimHost::RunLoop(std::optional<uint64_t> untilMs) {
    for (;;) {
        // Driver actions due by now happened on their own thread meanwhile.
        RunDueActions();
        if (m_stopped) {
            return;
        }
        // Checked before dispatching, so a box closes on time even when messages are still queued;
        // they are left for the outer loop.
        if (untilMs ? m_nowMs >= *untilMs : m_endRequested) {
            return;
        }
        if (PastRealTimeDeadline()) {
            m_realTimeLimitReached = true;
            StopWithEnd(EndReason::Limit);
            return;
        }
        FireDueTimers();
        // The user can reach the window only when no message box is in front of it.
        if (!untilMs) {
            ApplyIdleRule();
        }
        // The clock stands still while messages are waiting, so a handler takes no virtual time
        // unless it sleeps, holds or opens a box.
        if (DispatchOne()) {
            continue;
        }
        const uint64_t next = NextWakeMs(untilMs);
        if (next == kNever) {
            // Nothing can ever happen again.
            StopWithEnd(EndReason::Limit);
            return;
        }
        AdvanceTo(next);
    }
}

// With a limit of 2 s, a target of 5000 and actions at 1500, 2000 and 3000, the first runs, the
// limit stops the run at 2000, and then the other two run without a limit, leaving the clock at
// 5000. Actions still run after the stop, so that callers waiting on the driver side can unwind.
void SimHost::AdvanceTo(uint64_t targetMs) {
    for (;;) {
        const uint64_t limitMs = (m_config.maxSeconds != 0 && !m_stopped)
                                     ? uint64_t{m_config.maxSeconds} * 1000
                                     : kNever;
        const uint64_t actionMs = m_actions.empty() ? kNever : m_actions.begin()->first.first;
        if (actionMs <= targetMs && actionMs < limitMs) {
            m_nowMs = std::max(m_nowMs, actionMs);
            auto first = m_actions.begin();
            std::function<void()> action = std::move(first->second);
            // Removed before it is called: the action may schedule others or hold, which enters
            // AdvanceTo again and would otherwise run it twice.
            m_actions.erase(first);
            action();
            continue;
        }
        if (limitMs <= targetMs) {
            m_nowMs = std::max(m_nowMs, limitMs);
            StopWithEnd(EndReason::Limit);
            continue;
        }
        break;
    }
    // An action that held may already have taken the clock past the target; time must not go back.
    m_nowMs = std::max(m_nowMs, targetMs);
}

void SimHost::FireDueTimers() {
    for (auto& [id, timer] : m_timers) {
        if (timer.nextDueMs > m_nowMs) {
            continue;
        }
        // One message at most per timer; periods missed meanwhile are not made up.
        if (!timer.pending) {
            timer.pending = true;
            timer.firedAtMs = timer.nextDueMs;
        }
        // With a period of 100, due at 200 and the clock at 450, two further periods were missed,
        // so the next is due at 500, always later than now.
        const uint64_t missed = (m_nowMs - timer.nextDueMs) / timer.periodMs;
        timer.nextDueMs += (missed + 1) * timer.periodMs;
    }
}

uint64_t SimHost::IdleDeadlineMs() const {
    if (m_config.idleSeconds == 0) {
        return kNever;
    }
    return m_lastVisibleMs + uint64_t{m_config.idleSeconds} * 1000;
}

void SimHost::ApplyIdleRule() {
    if (m_nowMs < IdleDeadlineMs()) {
        return;
    }
    m_idleFired = true;
    // The idle period starts again, should the press not end the dialog.
    m_lastVisibleMs = m_nowMs;
    std::lock_guard lock(m_queueMutex);
    if (ControlEnabled(kIdOk)) {
        // Posted rather than called, so messages already in the queue are handled first.
        m_posted.push_back({kMsgCommand, static_cast<uintptr_t>(kIdOk), 0});
    } else {
        m_posted.push_back({kMsgClose, 0, 0});
    }
}

bool SimHost::DispatchOne() {
    std::optional<Message> msg;
    {
        // The lock covers only the taking. Handlers run after it is released, since they may call
        // PostToMain, which takes the same mutex.
        std::lock_guard lock(m_queueMutex);
        std::deque<Message>& queue = !m_sent.empty() ? m_sent : m_posted;
        if (!queue.empty()) {
            msg = queue.front();
            queue.pop_front();
        }
    }
    // The person's input comes after posted messages and before timer messages.
    if (!msg && DispatchCloseAttempt()) {
        return true;
    }
    if (!msg) {
        // Timer messages only when nothing is posted: the earliest fired first.
        Timer* earliest = nullptr;
        uint32_t earliestId = 0;
        for (auto& [id, timer] : m_timers) {
            // On equal times the lower id wins, as the map is ordered by id.
            if (timer.pending && (!earliest || timer.firedAtMs < earliest->firedAtMs)) {
                earliest = &timer;
                earliestId = id;
            }
        }
        if (!earliest) {
            return false;
        }
        // Cleared before the handler runs, which may kill this timer and leave the pointer
        // dangling.
        earliest->pending = false;
        msg = Message{kMsgTimer, earliestId, 0};
    }
    Dispatch(*msg);
    return true;
}

void SimHost::Dispatch(const Message& msg) {
    if (m_commandObserver && msg.message == kMsgCommand) {
        m_commandObserver(static_cast<uint32_t>(msg.wParam & 0xFFFF));
    }
    if (m_dialog != nullptr) {
        DispatchToDialog(*m_dialog, msg.message, msg.wParam, msg.lParam);
    }
}

uint64_t SimHost::NextCloseAttemptMs() const {
    return m_closeAttempts < m_closeAtMs.size() ? m_closeAtMs[m_closeAttempts] : kNever;
}

bool SimHost::DispatchCloseAttempt() {
    if (m_boxDepth != 0 || m_dialog == nullptr || m_endRequested ||
        NextCloseAttemptMs() > m_nowMs) {
        return false;
    }
    ++m_closeAttempts;
    const uint64_t number = EventCount();
    const bool recorded = Record(SimEventKind::CloseAttempt) != nullptr;
    if (recorded) {
        MarkUnfinished(number);
    }
    DispatchToDialog(*m_dialog, kMsgCommand, static_cast<uintptr_t>(kIdCancel), 0);
    if (recorded) {
        // The handler has returned by now, so the flag tells whether this attempt led to
        // EndDialog.
        EventAt(number).taken = m_endRequested;
        MarkFinished(number);
    }
    return true;
}

uint64_t SimHost::NextWakeMs(std::optional<uint64_t> untilMs) const {
    uint64_t next = kNever;
    if (!m_actions.empty()) {
        next = std::min(next, m_actions.begin()->first.first);
    }
    for (const auto& [id, timer] : m_timers) {
        next = std::min(next, timer.nextDueMs);
    }
    if (untilMs) {
        next = std::min(next, *untilMs);
    } else {
        // Left out while a box is open, when neither can be acted on: one already overdue would
        // keep the wake-up time in the past and the loop turning without moving the clock.
        next = std::min({next, IdleDeadlineMs(), NextCloseAttemptMs()});
    }
    if (m_config.maxSeconds != 0) {
        next = std::min(next, uint64_t{m_config.maxSeconds} * 1000);
    }
    return next;
}

void SimHost::StopWithEnd(EndReason reason) {
    // Recorded before m_stopped is set, because Record gives null once the run has stopped. For
    // the same reason a second call keeps the first reason.
    if (SimEvent* end = Record(SimEventKind::End)) {
        end->reason = reason;
        m_endRecorded = true;
        m_endReason = reason;
    }
    m_stopped = true;
}

void SimHost::Abort() {
    m_stopped = true;
}

void SimHost::SetRealTimeDeadline(std::chrono::steady_clock::time_point deadline) {
    m_realDeadline = deadline;
}

bool SimHost::PastRealTimeDeadline() {
    // The clock is read every so many turns of the loop: a turn is short, a clock read not free.
    constexpr uint32_t kTurnsPerClockRead = 64;
    // The deadline is noticed only on a loop turn, so a long handler or driver action is not
    // interrupted.
    if (!m_realDeadline || ++m_turnsSinceClockRead < kTurnsPerClockRead) {
        return false;
    }
    m_turnsSinceClockRead = 0;
    return std::chrono::steady_clock::now() >= *m_realDeadline;
}

void SimHost::Finish() {
    if (Recording()) {
        StopWithEnd(m_idleFired ? EndReason::Idle : EndReason::Closed);
    }
    // Hands over unfinished events too, such as a box still open at the stop, whose answer stays
    // 0.
    PassOnEvents(true);
}

std::optional<EndReason> SimHost::End() const {
    if (!m_endRecorded) {
        return std::nullopt;
    }
    return m_endReason;
}

void SimHost::HoldSessionEnd(const std::string& reason) {
    m_sessionEndHold = reason;
    ++m_sessionEndHolds;
}

void SimHost::ReleaseSessionEnd() {
    m_sessionEndHold.clear();
    ++m_sessionEndReleases;
}

std::string SimHost::LocalTimeText() {
    const uint64_t seconds = m_nowMs / 1000;
    char text[64];
    // At 90,061 seconds the text is "2000-01-02 01:01:01". The day goes back to 01 after 28 days,
    // so the date always exists.
    std::snprintf(text, sizeof text, "2000-01-%02u %02u:%02u:%02u",
                  static_cast<unsigned>(1 + seconds / 86400 % 28),
                  static_cast<unsigned>(seconds / 3600 % 24),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
    return text;
}

bool SimHost::CreateInstanceGuard(const std::string& name) {
    if (!m_machine->CreateName(name)) {
        return false;
    }
    m_guards.insert(name);
    return true;
}

} // namespace qvz
