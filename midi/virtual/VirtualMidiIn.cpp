// The input side of the virtual ports' face: the services, and arrivals from the device side.
#include "midi/virtual/VirtualMidi.h"

#include <cstring>
#include <utility>

namespace qvz {

namespace {

uintptr_t IdOf(MidiInHandle handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

} // namespace

// ---- from the device side ----

template <typename Arrive>
bool CVirtualMidi::ArriveNow(int inPort, const uint8_t* bytes, size_t length, bool raw,
                             Arrive&& arrive) {
    // The lock is a unique_lock because both the wait for owed buffers and CarryOut have to
    // release it on the way.
    Lock lock(m_mutex);
    const uint64_t now = NowMs();
    // The wait comes before the model is asked, so buffers the client still owes can be queued
    // before these bytes look for one. `now` is read once, ahead of the wait, so the arrival keeps
    // its instant however long the wait lasts in real time.
    AwaitBuffersIfShort(lock, now,
                        [&] { return m_model.LacksBuffers(inPort, bytes, length, raw, now); });
    Effects fx;
    // The answer is taken before CarryOut, which releases the lock and lets callbacks change the
    // ports' state.
    const bool whole = arrive(fx, now);
    CarryOut(lock, fx);
    return whole;
}

void CVirtualMidi::Deliver(int inPort, uint32_t delayMs, std::vector<uint8_t> bytes,
                           uint32_t message) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    Effects fx;
    // With NowMs() at 1000 and delayMs 20 the bytes are due at 1020. Every message other than
    // kMimLongError counts as plain long data.
    m_model.ScheduleInput(inPort, NowMs() + delayMs, std::move(bytes), message == kMimLongError,
                          fx);
    // Armed after the arrival is in the model, since the run is scheduled for the next due time;
    // armed first, it would miss this one.
    ArmPump();
}

bool CVirtualMidi::DeliverNow(int inPort, const uint8_t* bytes, size_t length, uint32_t message) {
    return ArriveNow(inPort, bytes, length, false, [&](Effects& fx, uint64_t now) {
        return m_model.InputNow(inPort, bytes, length, message == kMimLongError, now, fx);
    });
}

bool CVirtualMidi::DeliverRawNow(int inPort, const uint8_t* bytes, size_t length,
                                 uint32_t message) {
    // The `true` tells the shortage check that the bytes are not cut, so it must agree with the
    // model call inside.
    return ArriveNow(inPort, bytes, length, true, [&](Effects& fx, uint64_t now) {
        return m_model.RawInputNow(inPort, bytes, length, message == kMimLongError, now, fx);
    });
}

void CVirtualMidi::DeliverShortNow(int inPort, uint32_t message, uint32_t shortMessage) {
    // The shortage check gets port -1 and no bytes, because a short message travels in param1 and
    // needs no queued buffer. The real port is used inside the lambda.
    ArriveNow(-1, nullptr, 0, false, [&](Effects& fx, uint64_t now) {
        m_model.ShortNow(inPort, message, shortMessage, now, fx);
        return true;
    });
}

void CVirtualMidi::ReturnUndoneNow(int inPort) {
    // No bytes, one byte claimed as recorded, and false for the done flag.
    ArriveNow(-1, nullptr, 0, false, [&](Effects& fx, uint64_t) {
        return m_model.ReturnOldest(inPort, MisbehavingReturn{{}, 1, false}, fx);
    });
}

void CVirtualMidi::ReturnOverstatedNow(int inPort, const std::vector<uint8_t>& bytes,
                                       uint32_t claimed) {
    // Three bytes with `claimed` 10 come back as a done buffer that holds three and says ten.
    ArriveNow(-1, nullptr, 0, false, [&](Effects& fx, uint64_t) {
        return m_model.ReturnOldest(inPort, MisbehavingReturn{bytes, claimed, true}, fx);
    });
}

// ---- input services ----

uint32_t CVirtualMidi::InGetNumDevs() {
    // Not run through Enter: VirtualOp has no value for counting devices, so this call is neither
    // logged nor made to fail.
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.InCount();
}

MmResult CVirtualMidi::InGetDevCaps(uint32_t deviceId, MidiInCaps* caps) {
    return PortCaps(true, deviceId, caps == nullptr ? nullptr : &caps->szPname);
}

MmResult CVirtualMidi::InOpen(MidiInHandle* handle, uint32_t deviceId, MidiInProc callback,
                              uintptr_t instance) {
    Lock lock(m_mutex);
    // Enter comes before the argument checks, so even a call with a null handle is logged and can
    // take an injected failure.
    if (const MmResult failed = Enter(VirtualOp::InOpen)) {
        return failed;
    }
    if (handle == nullptr) {
        return kMmInvalParam;
    }
    CallbackTarget target;
    target.callback = reinterpret_cast<uintptr_t>(callback);
    target.instance = instance;
    uintptr_t id = 0;
    Effects fx;
    // On failure *handle stays as the caller left it. On success it is written before CarryOut, so
    // a callback receiving the open notice can already read it.
    if (const MmResult result = m_model.InOpen(deviceId, target, id, fx)) {
        return result;
    }
    *handle = reinterpret_cast<MidiInHandle>(id);
    CarryOut(lock, fx); // the open notice comes inside the call
    return kMmNoError;
}

MmResult CVirtualMidi::InStart(MidiInHandle handle) {
    Lock lock(m_mutex);
    if (const MmResult failed = Enter(VirtualOp::InStart)) {
        return failed;
    }
    const uint64_t now = NowMs();
    Effects fx;
    const MmResult result = m_model.InStart(IdOf(handle), now, fx);
    CarryOut(lock, fx);
    return result;
}

MmResult CVirtualMidi::InStop(MidiInHandle handle) {
    Lock lock(m_mutex);
    if (const MmResult failed = Enter(VirtualOp::InStop)) {
        return failed;
    }
    Effects fx;
    const MmResult result = m_model.InStop(IdOf(handle), fx);
    // Wakes deliveries waiting for owed buffers: a stopped input no longer counts as owing them.
    m_changed.notify_all();
    CarryOut(lock, fx); // a buffer partly filled comes back inside the call
    return result;
}

MmResult CVirtualMidi::InReset(MidiInHandle handle) {
    Lock lock(m_mutex);
    if (const MmResult failed = Enter(VirtualOp::InReset)) {
        return failed;
    }
    if (const MmResult state = m_model.InState(IdOf(handle))) {
        return state;
    }
    // Callbacks still running for this handle are waited for before the buffers come back. The
    // lock is handed over so that it can be released meanwhile.
    WaitForCallbacks(lock, IdOf(handle));
    Effects fx;
    const MmResult result = m_model.InReset(IdOf(handle), fx);
    m_changed.notify_all();
    CarryOut(lock, fx); // the buffers come back inside the call
    return result;
}

MmResult CVirtualMidi::InClose(MidiInHandle handle) {
    Lock lock(m_mutex);
    if (const MmResult failed = Enter(VirtualOp::InClose)) {
        return failed;
    }
    // Asks only whether the handle is known, where InReset turns back on any failing InState;
    // other refusals are left to the model.
    if (!m_model.KnowsIn(IdOf(handle))) {
        return kMmInvalHandle;
    }
    WaitForCallbacks(lock, IdOf(handle));
    // Read after the wait, which may have taken time, so the model gets the moment of the close
    // itself.
    const uint64_t now = NowMs();
    Effects fx;
    const MmResult result = m_model.InClose(IdOf(handle), now, fx);
    m_changed.notify_all();
    CarryOut(lock, fx);
    return result;
}

MmResult CVirtualMidi::InPrepareHeader(MidiInHandle handle, MidiHeader* header, uint32_t size) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const MmResult failed = Enter(VirtualOp::InPrepareHeader)) {
        return failed;
    }
    return m_model.InPrepare(IdOf(handle), header, size);
}

MmResult CVirtualMidi::InUnprepareHeader(MidiInHandle handle, MidiHeader* header, uint32_t size) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const MmResult failed = Enter(VirtualOp::InUnprepareHeader)) {
        return failed;
    }
    return m_model.InUnprepare(IdOf(handle), header, size);
}

MmResult CVirtualMidi::InAddBuffer(MidiInHandle handle, MidiHeader* header, uint32_t size) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const MmResult failed = Enter(VirtualOp::InAddBuffer)) {
        return failed;
    }
    // The depth is per thread: it is above zero only when this very call comes from inside an
    // input callback, not when another thread gives a buffer back meanwhile. m_instantMs lets the
    // model hold back a buffer returned at the instant it was handed out.
    const MmResult result =
        m_model.InAddBuffer(IdOf(handle), header, size, t_callbackDepth > 0, m_instantMs);
    // Sent whatever the result; after a refusal the waiting threads just check again.
    m_changed.notify_all();
    return result;
}

} // namespace qvz
