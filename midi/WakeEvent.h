#pragma once

namespace qvz {

// An auto-reset event: Set wakes one Wait, or the next one if no thread waits yet. A driver's
// callback may set it, since WinMM allows a callback only a few calls: on Windows it is a
// kernel event (SetEvent), elsewhere a mutex and a condition variable, which ThreadSanitizer
// follows. Set allocates nothing and never waits for the waiting thread.
class CWakeEvent {
public:
    CWakeEvent();
    ~CWakeEvent();

    CWakeEvent(const CWakeEvent&) = delete;
    CWakeEvent& operator=(const CWakeEvent&) = delete;

    // False when the platform had no event to give; Set and Wait then do nothing.
    bool Valid() const { return m_impl != nullptr; }
    void Set();
    // Returns once the event is set, and clears it.
    void Wait();

private:
    struct Impl;
    Impl* m_impl;
};

} // namespace qvz
