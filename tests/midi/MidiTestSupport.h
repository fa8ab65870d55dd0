/*
 * Lets timed code run in tests without real waiting: delayed actions sit in a queue ordered by due
 * time, and moving the clock forward runs those that fall due.
 */
#pragma once

#include "host/DeliveryScheduler.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace qvz::test {

// A virtual clock: actions run when Advance passes their time, on the advancing thread.
class ManualScheduler : public IDeliveryScheduler {
public:
    uint32_t NowMs() override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<uint32_t>(m_nowMs);
    }
    void Schedule(uint32_t delayMs, std::function<void()> action) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.emplace(std::make_pair(m_nowMs + delayMs, m_seq++), std::move(action));
    }
    void Hold(uint32_t ms) override { Advance(ms); }
    // For a RecordingHost whose Sleep moves this clock on.
    std::function<void(uint32_t)> AdvanceOnSleep() {
        return [this](uint32_t ms) { Advance(ms); };
    }
    void Advance(uint64_t ms) {
        std::unique_lock<std::mutex> lock(m_mutex);
        const uint64_t until = m_nowMs + ms;
        while (!m_queue.empty() && m_queue.begin()->first.first <= until) {
            m_nowMs = std::max(m_nowMs, m_queue.begin()->first.first);
            auto action = std::move(m_queue.begin()->second);
            m_queue.erase(m_queue.begin());
            // Unlocked because the action may call back into this clock, and the mutex is not
            // recursive. From 0, Advance(10) runs an action due at 3, and one it schedules 4 ms
            // later still runs, at 7.
            lock.unlock();
            action();
            lock.lock();
        }
        m_nowMs = until;
    }

private:
    std::mutex m_mutex;
    uint64_t m_nowMs = 0;
    uint64_t m_seq = 0;
    // Keyed by due time, then sequence number, so actions due together run in the order they were
    // scheduled.
    std::map<std::pair<uint64_t, uint64_t>, std::function<void()>> m_queue;
};

} // namespace qvz::test
