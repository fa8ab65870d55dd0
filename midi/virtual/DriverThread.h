#pragma once

#include "host/DeliveryScheduler.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace qvz {

// The virtual ports' driver thread for real-time hosts: runs scheduled actions on a thread of
// its own, by the steady clock. Actions still pending when it is destroyed are dropped.
class CDriverThread : public IDeliveryScheduler {
public:
    CDriverThread();
    ~CDriverThread() override;

    CDriverThread(const CDriverThread&) = delete;
    CDriverThread& operator=(const CDriverThread&) = delete;

    uint32_t NowMs() override;
    void Schedule(uint32_t delayMs, std::function<void()> action) override;
    void Hold(uint32_t ms) override;

private:
    using Clock = std::chrono::steady_clock;

    uint64_t ElapsedMs() const;
    void Run();

    const Clock::time_point m_start;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Keyed by (due time, order of scheduling): equal times keep their order.
    std::map<std::pair<Clock::time_point, uint64_t>, std::function<void()>> m_queue;
    uint64_t m_nextSeq = 0;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace qvz
