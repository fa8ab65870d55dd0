#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qvz {

// Threads of a driver's own that take turns at calling the client back: each call runs on the
// thread named for it while the caller waits, so there is never more than one at once and the
// order of the calls is the caller's. A run on the virtual clock stays the same whatever the
// threads do; the client meets callbacks from several threads, as from some drivers.
class CCallbackThreads {
public:
    explicit CCallbackThreads(uint32_t count);
    ~CCallbackThreads();

    CCallbackThreads(const CCallbackThreads&) = delete;
    CCallbackThreads& operator=(const CCallbackThreads&) = delete;

    uint32_t Count() const { return static_cast<uint32_t>(m_workers.size()); }
    // Runs `call` on thread `index` (modulo Count) and returns when it has; on one of these
    // threads itself, runs it there at once.
    void Run(uint32_t index, const std::function<void()>& call);

private:
    struct Worker {
        std::condition_variable wake; // a call for this thread, or the end
        const std::function<void()>* call = nullptr;
        std::atomic<bool> done{false}; // the call has returned
        std::thread thread;
    };
    void Loop(Worker& worker);

    std::mutex m_runMutex; // one call at a time, whoever asks
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stop = false;
    std::vector<std::unique_ptr<Worker>> m_workers;
};

} // namespace qvz
