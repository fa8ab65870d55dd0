#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

namespace qvz {

using SteadyClock = std::chrono::steady_clock;

// Window timers as the platform keeps them: a due timer raises a flag rather than queueing a
// message, so however many periods pass unhandled, one timer message waits at most; and the
// loop hands it out only when no posted message waits. Time is passed in, so the rules are
// testable without waiting.
class WindowTimers {
public:
    // Starts or restarts timer `id`; the first message is due one period from `now`.
    void Set(uint32_t id, uint32_t periodMs, SteadyClock::time_point now);
    void Kill(uint32_t id);
    void Clear() { m_timers.clear(); }
    bool Running(uint32_t id) const { return m_timers.count(id) != 0; }

    // Raises the flag of every timer due by `now`; missed periods are not made up.
    void Update(SteadyClock::time_point now);
    // Takes the flag of the timer that fell due first; its id, or nothing.
    std::optional<uint32_t> TakeDue();
    bool AnyDue() const;
    // When the next timer falls due, or nothing when none runs.
    std::optional<SteadyClock::time_point> NextDue() const;

    // The platform raises shorter periods to this.
    static constexpr uint32_t kMinimumPeriodMs = 10;

private:
    struct Timer {
        SteadyClock::duration period;
        SteadyClock::time_point nextDue;
        bool due = false;
        SteadyClock::time_point dueSince;
    };
    std::map<uint32_t, Timer> m_timers;
};

} // namespace qvz
