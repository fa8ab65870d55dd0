// The output side of the virtual ports' face: the services, each message handed to the model.
#include "midi/virtual/VirtualMidi.h"

#include <algorithm>
#include <cstring>

namespace qvz {

namespace {

uintptr_t IdOf(MidiOutHandle handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

} // namespace

uint32_t CVirtualMidi::OutGetNumDevs() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.OutCount();
}

MmResult CVirtualMidi::OutGetDevCaps(uint32_t deviceId, MidiOutCaps* caps) {
    return PortCaps(false, deviceId, caps == nullptr ? nullptr : &caps->szPname);
}

MmResult CVirtualMidi::OutOpen(MidiOutHandle* handle, uint32_t deviceId) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const MmResult failed = Enter(VirtualOp::OutOpen)) {
        return failed;
    }
    if (handle == nullptr) {
        return kMmInvalParam;
    }
    uintptr_t id = 0;
    Effects fx; // the output port's notices go nowhere: it was opened with CALLBACK_NULL
    // A refused open leaves *handle as the caller left it; it is written only once the model has
    // given an id.
    if (const MmResult result = m_model.OutOpen(deviceId, CallbackTarget{}, id, fx)) {
        return result;
    }
    *handle = reinterpret_cast<MidiOutHandle>(id);
    return kMmNoError;
}

MmResult CVirtualMidi::OutPrepareHeader(MidiOutHandle handle, MidiHeader* header, uint32_t size) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const MmResult failed = Enter(VirtualOp::OutPrepareHeader)) {
        return failed;
    }
    return m_model.OutPrepare(IdOf(handle), header, size);
}

MmResult CVirtualMidi::OutUnprepareHeader(MidiOutHandle handle, MidiHeader* header, uint32_t size) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const MmResult failed = Enter(VirtualOp::OutUnprepareHeader)) {
        return failed;
    }
    return m_model.OutUnprepare(IdOf(handle), header, size);
}

MmResult CVirtualMidi::OutLongMsg(MidiOutHandle handle, MidiHeader* header, uint32_t size) {
    // A unique_lock, since the observer and CarryOut both need the lock released.
    Lock lock(m_mutex);
    if (const MmResult failed = Enter(VirtualOp::OutLongMsg)) {
        return failed;
    }
    const uint64_t now = NowMs();
    Effects fx;
    // A refused message ends here, so neither the observer nor the peer sees it.
    if (const MmResult result = m_model.OutLongMsg(IdOf(handle), header, size, now, fx)) {
        return result;
    }
    // The caller's buffer stays as it is while this call lasts.
    if (const ByteObserver observer = m_sendObserver) {
        // The observer was copied under the lock, so SetSendObserver on another thread cannot
        // destroy it while it runs. The lock is released because m_mutex is not recursive: an
        // observer that called these ports would otherwise block on it.
        lock.unlock();
        observer(reinterpret_cast<const uint8_t*>(header->lpData), header->dwBufferLength);
        lock.lock();
    }
    // Comes after the observer, which must see the message before the peer does. A send that
    // blocks spends its time in here, so this call lasts as long as the modelled driver holds it.
    CarryOut(lock, fx);
    return kMmNoError;
}

MmResult CVirtualMidi::OutReset(MidiOutHandle handle) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const MmResult failed = Enter(VirtualOp::OutReset)) {
        return failed;
    }
    Effects fx; // a message still leaving is cut short and given back, with no callback
    return m_model.OutReset(IdOf(handle), fx);
}

MmResult CVirtualMidi::OutClose(MidiOutHandle handle) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const MmResult failed = Enter(VirtualOp::OutClose)) {
        return failed;
    }
    Effects fx;
    // The effects are dropped: the port was opened with an empty CallbackTarget, so a close notice
    // has nobody to go to.
    return m_model.OutClose(IdOf(handle), fx);
}

} // namespace qvz
