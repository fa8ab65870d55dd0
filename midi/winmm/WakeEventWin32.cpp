/*
 * Lets a thread sleep until another wakes it, through a Windows auto-reset event. A Set with
 * nobody waiting is kept for the next Wait, and several such Sets count as one. If the event could
 * not be made, Set does nothing and Wait returns at once.
 */
#include "midi/WakeEvent.h"

#include "host/win32/WinApi.h"

#include <new>

namespace qvz {

struct CWakeEvent::Impl {
    HANDLE event = nullptr;
};

CWakeEvent::CWakeEvent() : m_impl(nullptr) {
    // Auto-reset, not set.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr) {
        return;
    }
    m_impl = new (std::nothrow) Impl{event};
    // Without the record the destructor could not reach the handle, so it is closed here.
    if (m_impl == nullptr) {
        CloseHandle(event);
    }
}

CWakeEvent::~CWakeEvent() {
    if (m_impl != nullptr) {
        CloseHandle(m_impl->event);
        delete m_impl;
    }
}

void CWakeEvent::Set() {
    if (m_impl != nullptr) {
        SetEvent(m_impl->event);
    }
}

void CWakeEvent::Wait() {
    if (m_impl != nullptr) {
        WaitForSingleObject(m_impl->event, INFINITE);
    }
}

} // namespace qvz
