/*
 * Runs scheduled actions one at a time on a single thread, in order of due time. Schedule adds to
 * the queue under m_mutex and wakes Run, which sleeps until the earliest entry is due, takes it
 * out and calls it unlocked. A slow action therefore delays those behind it.
 */
#include "midi/virtual/DriverThread.h"

namespace qvz {

// m_thread is declared last, so the queue, the mutex and the flag exist before Run starts to use
// them.
CDriverThread::CDriverThread() : m_start(Clock::now()), m_thread([this] { Run(); }) {}

CDriverThread::~CDriverThread() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

uint32_t CDriverThread::NowMs() {
    return static_cast<uint32_t>(ElapsedMs());
}

void CDriverThread::Schedule(uint32_t delayMs, std::function<void()> action) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Keyed by the exact due time: rounding to whole milliseconds would fire up to 1 ms early.
        m_queue.emplace(
            std::make_pair(Clock::now() + std::chrono::milliseconds(delayMs), m_nextSeq++),
            std::move(action));
    }
    m_wake.notify_all();
}

void CDriverThread::Hold(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint64_t CDriverThread::ElapsedMs() const {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count());
}

void CDriverThread::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (m_queue.empty()) {
            m_wake.wait(lock);
            continue;
        }
        const Clock::time_point due = m_queue.begin()->first.first;
        if (Clock::now() < due) {
            // Going round again after the wait picks up an earlier action or a stop that arrived
            // meanwhile.
            m_wake.wait_until(lock, due);
            continue;
        }
        std::function<void()> action = std::move(m_queue.begin()->second);
        m_queue.erase(m_queue.begin());
        lock.unlock(); // actions may schedule more
        action();
        action = nullptr; // its captures go before the lock is taken again
        lock.lock();
    }
}

} // namespace qvz
