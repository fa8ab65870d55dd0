/*
 * Hands each call to one worker thread and blocks the caller until that worker has returned from
 * it. Run leaves a pointer to the call in the chosen worker and wakes it; Loop runs it with
 * m_mutex released, then clears the pointer and signals back. m_mutex guards the pointers and the
 * stop flag, while m_runMutex keeps callers from overlapping.
 */
#include "midi/virtual/CallbackThreads.h"

#include <algorithm>

namespace qvz {

namespace {

thread_local bool t_onCallbackThread = false;
constexpr int kSpins = 200;

} // namespace

CCallbackThreads::CCallbackThreads(uint32_t count) {
    for (uint32_t k = 0; k < std::max<uint32_t>(count, 1); ++k) {
        m_workers.push_back(std::make_unique<Worker>());
    }
    for (const std::unique_ptr<Worker>& worker : m_workers) {
        worker->thread = std::thread([this, w = worker.get()] { Loop(*w); });
    }
}

CCallbackThreads::~CCallbackThreads() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    for (const std::unique_ptr<Worker>& worker : m_workers) {
        worker->wake.notify_one();
    }
    for (const std::unique_ptr<Worker>& worker : m_workers) {
        worker->thread.join();
    }
}

void CCallbackThreads::Run(uint32_t index, const std::function<void()>& call) {
    // A nested call must run in place: handing it over would wait on m_runMutex, which the outer
    // Run holds until this very thread is done.
    if (t_onCallbackThread) {
        call();
        return;
    }
    const std::lock_guard<std::mutex> run(m_runMutex);
    Worker& worker = *m_workers[index % Count()];
    std::unique_lock<std::mutex> lock(m_mutex);
    worker.done.store(false);
    worker.call = &call;
    worker.wake.notify_one();
    lock.unlock();
    // A callback takes microseconds: a short spin spares the caller a sleep and a wake-up.
    for (int spin = 0; spin < kSpins && !worker.done.load(std::memory_order_acquire); ++spin) {
        std::this_thread::yield();
    }
    lock.lock();
    // The pointer, read under the mutex, decides the return; the spin is only a shortcut and may
    // give up early.
    m_done.wait(lock, [&] { return worker.call == nullptr; });
}

void CCallbackThreads::Loop(Worker& worker) {
    t_onCallbackThread = true;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        worker.wake.wait(lock, [&] { return m_stop || worker.call != nullptr; });
        if (m_stop) {
            return;
        }
        lock.unlock();
        (*worker.call)();
        lock.lock();
        worker.call = nullptr;
        worker.done.store(true, std::memory_order_release);
        m_done.notify_one();
    }
}

} // namespace qvz
