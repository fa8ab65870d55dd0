// The input side of the virtual ports: the services, and the deliveries from the device side.
#include "midi/virtual/VirtualMidi.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qvz {

namespace {

MidiInHandle AsIn(uintptr_t token) {
    return reinterpret_cast<MidiInHandle>(token);
}

} // namespace

// Callers release the mutex first, so the callback may call the services again. InAddBuffer reads
// the depth to learn whether it was called from inside a callback; it is a count, not a flag, so
// that a nested callback does not clear it for the outer one. A null callback is skipped.
void CVirtualMidi::Invoke(MidiInProc callback, MidiInHandle handle, uint32_t message,
                          uintptr_t instance, uintptr_t param1, uintptr_t param2) {
    if (callback == nullptr) {
        return;
    }
    ++t_callbackDepth;
    callback(handle, message, instance, param1, param2);
    --t_callbackDepth;
}

// Runs the call without the mutex but takes and returns the lock held. The token must name an open
// handle, since at() throws otherwise.
template <typename Call>
void CVirtualMidi::CallBack(Lock& lock, uintptr_t token, Call&& call) {
    InHandle& in = m_inHandles.at(token);
    // Raised before the unlock, so the handle already counts as busy when another thread gets the
    // mutex.
    ++in.activeCallbacks;
    const MidiInProc callback = in.callback;
    const uintptr_t instance = in.instance;
    lock.unlock();
    call(callback, instance);
    lock.lock();
    // The map may have changed while the lock was free, so the earlier reference is not used again
    // and the handle is looked up anew.
    if (auto again = m_inHandles.find(token); again != m_inHandles.end()) {
        --again->second.activeCallbacks;
    }
    m_callbacksDone.notify_all();
}

// The pointer is good only while the mutex is held and the entry stays in the map.
CVirtualMidi::InHandle* CVirtualMidi::FindIn(MidiInHandle handle) {
    auto it = m_inHandles.find(reinterpret_cast<uintptr_t>(handle));
    return it == m_inHandles.end() ? nullptr : &it->second;
}

// Sets token only for a port number in range. InClose puts openHandle back to 0 when it frees a
// port.
CVirtualMidi::InHandle* CVirtualMidi::OpenInOf(int inPort, uintptr_t& token) {
    if (inPort < 0 || static_cast<size_t>(inPort) >= m_inPorts.size()) {
        return nullptr;
    }
    token = m_inPorts[static_cast<size_t>(inPort)].openHandle;
    return FindIn(AsIn(token));
}

// Returns a handle exactly when result is kMmNoError. The result of Enter comes first, then an
// unknown handle, then a device that is gone.
CVirtualMidi::InHandle* CVirtualMidi::EnterIn(VirtualOp op, MidiInHandle handle, MmResult& result) {
    result = Enter(op);
    if (result != kMmNoError) {
        return nullptr;
    }
    InHandle* in = FindIn(handle);
    result = in == nullptr ? kMmInvalHandle : in->gone ? kMmNoDriver : kMmNoError;
    return result == kMmNoError ? in : nullptr;
}

// ---- from the device side ----

void CVirtualMidi::Deliver(int inPort, uint32_t delayMs, std::vector<uint8_t> bytes,
                           uint32_t message) {
    // The bytes move into the action because it runs after this call has returned.
    ScheduleAction(delayMs, [inPort, message, bytes = std::move(bytes)](CVirtualMidi& midi) {
        midi.DeliverNow(inPort, bytes.data(), bytes.size(), message);
    });
}

// Spreads one message over as many queued buffers as it needs, with one callback for each. With
// 256-byte buffers, 600 bytes go out as 256, 256 and 88. If the queue runs dry midway the result
// is false, but the parts already handed over stay delivered.
bool CVirtualMidi::DeliverNow(int inPort, const uint8_t* bytes, size_t length, uint32_t message) {
    Lock lock(m_mutex);
    if (inPort < 0 || static_cast<size_t>(inPort) >= m_inPorts.size()) {
        ++m_lostDeliveries;
        return false;
    }
    const uintptr_t token = m_inPorts[static_cast<size_t>(inPort)].openHandle;
    size_t offset = 0;
    // The body runs at least once, so an empty message still uses up one buffer and reports 0
    // bytes. The handle is looked up and checked each round because CallBack lets go of the lock,
    // and the client may stop the input or add buffers meanwhile.
    do {
        InHandle* in = FindIn(AsIn(token));
        if (in == nullptr || !in->started || in->gone || in->queue.empty()) {
            ++m_lostDeliveries; // no buffer queued: the bytes are lost, as on newer Windows
            return false;
        }
        MidiHeader* header = in->queue.front();
        in->queue.pop_front();
        const size_t count = std::min<size_t>(length - offset, header->dwBufferLength);
        if (count > 0) {
            std::memcpy(header->lpData, bytes + offset, count);
        }
        offset += count;
        header->dwBytesRecorded = static_cast<uint32_t>(count);
        MarkDone(header);
        // Copied under the lock because it is called without it.
        const ByteObserver observer = m_receiveObserver;
        const uint32_t now = m_scheduler.NowMs();
        CallBack(lock, token, [&](MidiInProc callback, uintptr_t instance) {
            // The observer sees the bytes before the client does, since the client may reuse the
            // buffer as soon as its callback has it.
            if (observer && count > 0) {
                observer(reinterpret_cast<const uint8_t*>(header->lpData), count);
            }
            Invoke(callback, AsIn(token), message, instance, reinterpret_cast<uintptr_t>(header),
                   now);
        });
    } while (offset < length);
    return true;
}

// A short message travels in the callback parameter itself and needs no queued buffer. One that
// finds no started handle is dropped without counting in m_lostDeliveries.
void CVirtualMidi::DeliverShortNow(int inPort, uint32_t message, uint32_t shortMessage) {
    Lock lock(m_mutex);
    uintptr_t token = 0;
    const InHandle* in = OpenInOf(inPort, token);
    if (in == nullptr || !in->started) {
        return;
    }
    const uint32_t now = m_scheduler.NowMs();
    CallBack(lock, token, [&](MidiInProc callback, uintptr_t instance) {
        Invoke(callback, AsIn(token), message, instance, shortMessage, now);
    });
}

// Gives the front buffer back as long data with time 0, whether or not the input is started. The
// change function runs with the mutex held, so it must not call a method that locks it.
void CVirtualMidi::ReturnOldest(int inPort, const std::function<void(MidiHeader&)>& change) {
    Lock lock(m_mutex);
    uintptr_t token = 0;
    InHandle* in = OpenInOf(inPort, token);
    if (in == nullptr || in->queue.empty()) {
        return;
    }
    MidiHeader* header = in->queue.front();
    in->queue.pop_front();
    change(*header);
    CallBack(lock, token, [&](MidiInProc callback, uintptr_t instance) {
        Invoke(callback, AsIn(token), kMimLongData, instance, reinterpret_cast<uintptr_t>(header),
               0);
    });
}

void CVirtualMidi::ReturnUndoneNow(int inPort) {
    ReturnOldest(inPort, [](MidiHeader& header) {
        header.dwBytesRecorded = 1;
        // Leaves the header with one byte recorded but not marked done. The in-queue flag goes
        // too, as the buffer has left the queue and InAddBuffer would refuse it otherwise.
        HeaderFlags(header).fetch_and(~(kMhdrInQueue | kMhdrDone));
    });
}

// The copy is limited to the buffer, but the recorded count is taken as given: 10 bytes with
// claimed at 5000 write 10 bytes and report 5000.
void CVirtualMidi::ReturnOverstatedNow(int inPort, const std::vector<uint8_t>& bytes,
                                       uint32_t claimed) {
    ReturnOldest(inPort, [&](MidiHeader& header) {
        const size_t count = std::min<size_t>(bytes.size(), header.dwBufferLength);
        if (count > 0) {
            std::memcpy(header.lpData, bytes.data(), count);
        }
        header.dwBytesRecorded = claimed;
        MarkDone(&header);
    });
}

size_t CVirtualMidi::QueuedBuffers(int inPort) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (inPort < 0 || static_cast<size_t>(inPort) >= m_inPorts.size()) {
        return 0;
    }
    auto it = m_inHandles.find(m_inPorts[static_cast<size_t>(inPort)].openHandle);
    return it == m_inHandles.end() ? 0 : it->second.queue.size();
}

// ---- input services ----

uint32_t CVirtualMidi::InGetNumDevs() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return VisibleCount(m_inPorts);
}

MmResult CVirtualMidi::InGetDevCaps(uint32_t deviceId, MidiInCaps* caps) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return PortCaps(VirtualOp::InGetDevCaps, m_inPorts, deviceId,
                    caps == nullptr ? nullptr : &caps->szPname);
}

MmResult CVirtualMidi::InOpen(MidiInHandle* handle, uint32_t deviceId, MidiInProc callback,
                              uintptr_t instance) {
    Lock lock(m_mutex);
    uintptr_t token = 0;
    int port = 0;
    // kMmNoError is zero, so any other result enters the branch, before *handle is written.
    if (const MmResult failed =
            ClaimPort(VirtualOp::InOpen, m_inPorts, deviceId, handle != nullptr, token, port)) {
        return failed;
    }
    InHandle in;
    in.port = port;
    in.callback = callback;
    in.instance = instance;
    // The handle is registered and handed to the caller before the open notice, so a callback that
    // uses it at once finds it.
    m_inHandles.emplace(token, std::move(in));
    *handle = AsIn(token);
    const bool notice = m_openNotice;
    lock.unlock();
    if (notice) {
        Invoke(callback, AsIn(token), kMimOpen, instance, 0, 0);
    }
    return kMmNoError;
}

MmResult CVirtualMidi::InStart(MidiInHandle handle) {
    return SetStarted(VirtualOp::InStart, handle, true);
}

MmResult CVirtualMidi::InStop(MidiInHandle handle) {
    return SetStarted(VirtualOp::InStop, handle, false);
}

// EnterIn fills result in both cases; the flag changes only when it returns a handle.
MmResult CVirtualMidi::SetStarted(VirtualOp op, MidiInHandle handle, bool started) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    MmResult result = kMmNoError;
    if (InHandle* in = EnterIn(op, handle, result)) {
        in->started = started;
    }
    return result;
}

MmResult CVirtualMidi::InReset(MidiInHandle handle) {
    Lock lock(m_mutex);
    MmResult result = kMmNoError;
    InHandle* in = EnterIn(VirtualOp::InReset, handle, result);
    if (in == nullptr) {
        return result;
    }
    // Cleared before the wait, so DeliverNow takes no further buffers; the rest of a message it is
    // splitting is counted as lost.
    in->started = false;
    const auto token = reinterpret_cast<uintptr_t>(handle);
    WaitForCallbacks(lock, token);
    in = FindIn(handle);
    // The wait is handed the lock, so the handle is looked up again before use.
    if (in == nullptr) {
        return kMmInvalHandle;
    }
    std::deque<MidiHeader*> returned;
    // Empties the queue in one step, so a buffer added again from a callback joins the new queue
    // and is not returned by this same reset.
    returned.swap(in->queue);
    for (MidiHeader* header : returned) {
        header->dwBytesRecorded = 0;
        MarkDone(header);
    }
    // The buffers come back inside the call, as WinMM drivers do.
    CallBack(lock, token, [&](MidiInProc callback, uintptr_t instance) {
        for (MidiHeader* header : returned) {
            Invoke(callback, handle, kMimLongData, instance, reinterpret_cast<uintptr_t>(header),
                   0);
        }
    });
    return kMmNoError;
}

MmResult CVirtualMidi::InClose(MidiInHandle handle) {
    Lock lock(m_mutex);
    // Calls Enter and FindIn rather than EnterIn, because a handle whose device is gone must still
    // be closable.
    if (const MmResult failed = Enter(VirtualOp::InClose)) {
        return failed;
    }
    InHandle* in = FindIn(handle);
    if (in == nullptr) {
        return kMmInvalHandle;
    }
    // A present device keeps its buffers until InReset or deliveries have returned them.
    if (!in->gone && !in->queue.empty()) {
        return kMidiErrStillPlaying;
    }
    WaitForCallbacks(lock, reinterpret_cast<uintptr_t>(handle));
    in = FindIn(handle);
    if (in == nullptr) {
        return kMmInvalHandle;
    }
    const MidiInProc callback = in->callback;
    const uintptr_t instance = in->instance;
    for (MidiHeader* header : in->queue) { // a gone device drops what it held
        HeaderFlags(*header).fetch_and(~kMhdrInQueue);
    }
    if (!in->gone) {
        m_inPorts[static_cast<size_t>(in->port)].openHandle = 0;
    }
    // Erased before the close notice, so the handle is already unknown inside that callback. The
    // notice uses Invoke with the copies made above, as CallBack needs a live entry.
    m_inHandles.erase(reinterpret_cast<uintptr_t>(handle));
    const bool notice = m_closeNotice;
    lock.unlock();
    if (notice) {
        Invoke(callback, handle, kMimClose, instance, 0, 0);
    }
    return kMmNoError;
}

MmResult CVirtualMidi::InPrepareHeader(MidiInHandle handle, MidiHeader* header, uint32_t size) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Only the handle's existence is passed on, so a device that is gone does not by itself make
    // the handle invalid here.
    return MarkPrepared(VirtualOp::InPrepareHeader, FindIn(handle) != nullptr, header, size, true);
}

MmResult CVirtualMidi::InUnprepareHeader(MidiInHandle handle, MidiHeader* header, uint32_t size) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return MarkPrepared(VirtualOp::InUnprepareHeader, FindIn(handle) != nullptr, header, size,
                        false);
}

MmResult CVirtualMidi::InAddBuffer(MidiInHandle handle, MidiHeader* header, uint32_t size) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const MmResult failed = Enter(VirtualOp::InAddBuffer)) {
        return failed;
    }
    // When adding from a callback is not allowed, the attempt is counted and refused before the
    // handle or header is looked at.
    if (!m_callbackMayAddBuffer && t_callbackDepth > 0) {
        ++m_callbackAddViolations;
        return kMmError;
    }
    InHandle* in = FindIn(handle);
    if (in == nullptr) {
        return kMmInvalHandle;
    }
    if (in->gone) {
        return kMmNoDriver;
    }
    if (!HeaderSizeOk(header, size) || header->dwBufferLength == 0) {
        return kMmInvalParam;
    }
    const uint32_t flags = HeaderFlags(*header).load();
    if ((flags & kMhdrPrepared) == 0) {
        return kMidiErrUnprepared;
    }
    if ((flags & kMhdrInQueue) != 0) {
        return kMidiErrStillPlaying;
    }
    header->dwBytesRecorded = 0;
    // Keeps the prepared flag, so a returned buffer can be queued again without preparing it anew:
    // prepared and done (3) becomes prepared and in queue (6).
    HeaderFlags(*header).store((flags & ~kMhdrDone) | kMhdrInQueue);
    in->queue.push_back(header);
    return kMmNoError;
}

} // namespace qvz
