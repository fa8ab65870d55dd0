#include "host/terminal/WindowTimers.h"

#include <algorithm>

namespace qvz {

void WindowTimers::Set(uint32_t id, uint32_t periodMs, SteadyClock::time_point now) {
    const auto period = std::chrono::milliseconds(std::max(periodMs, kMinimumPeriodMs));
    m_timers[id] = Timer{period, now + period, false, {}};
}

void WindowTimers::Kill(uint32_t id) {
    m_timers.erase(id);
}

void WindowTimers::Update(SteadyClock::time_point now) {
    for (auto& [id, timer] : m_timers) {
        if (timer.nextDue > now) {
            continue;
        }
        if (!timer.due) {
            timer.due = true;
            timer.dueSince = timer.nextDue;
        }
        const auto missed = (now - timer.nextDue) / timer.period;
        timer.nextDue += (missed + 1) * timer.period;
    }
}

std::optional<uint32_t> WindowTimers::TakeDue() {
    Timer* first = nullptr;
    uint32_t firstId = 0;
    for (auto& [id, timer] : m_timers) {
        if (timer.due && (first == nullptr || timer.dueSince < first->dueSince)) {
            first = &timer;
            firstId = id;
        }
    }
    if (first == nullptr) {
        return std::nullopt;
    }
    first->due = false;
    return firstId;
}

bool WindowTimers::AnyDue() const {
    return std::any_of(m_timers.begin(), m_timers.end(),
                       [](const auto& entry) { return entry.second.due; });
}

std::optional<SteadyClock::time_point> WindowTimers::NextDue() const {
    std::optional<SteadyClock::time_point> next;
    for (const auto& [id, timer] : m_timers) {
        if (!next || timer.nextDue < *next) {
            next = timer.nextDue;
        }
    }
    return next;
}

} // namespace qvz
