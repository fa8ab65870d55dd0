/*
 * Keeps the event as a flag under a mutex: Set raises it and notifies one waiter, Wait sleeps
 * until it is up and lowers it again.
 */
#include "midi/WakeEvent.h"

#include <condition_variable>
#include <mutex>
#include <new>

namespace qvz {

struct CWakeEvent::Impl {
    std::mutex mutex;
    std::condition_variable wake;
    bool set = false;
};

CWakeEvent::CWakeEvent() : m_impl(new (std::nothrow) Impl) {}

CWakeEvent::~CWakeEvent() {
    delete m_impl;
}

void CWakeEvent::Set() {
    if (m_impl == nullptr) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->set = true;
    }
    m_impl->wake.notify_one();
}

void CWakeEvent::Wait() {
    if (m_impl == nullptr) {
        return;
    }
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    // The flag test catches a Set that came earlier and sleeps on after a spurious wake.
    m_impl->wake.wait(lock, [this] { return m_impl->set; });
    m_impl->set = false;
}

} // namespace qvz
