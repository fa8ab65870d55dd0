// The virtual ports' face as a whole: ports, peers, plugging, settings and observation, and
// how the model's effects and due deliveries are carried out. The services are in
// VirtualMidiIn.cpp and VirtualMidiOut.cpp.
#include "midi/virtual/VirtualMidi.h"
#include "midi/InstrumentPortNames.h"

#include "midi/KeepAlive.h"
#include "midi/PortName.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qvz {

// Runs the port model under m_mutex and carries out the effects it asks for. CarryOut works
// through the steps in order and releases the lock around callbacks, peers and the device-change
// listener, so that these can call in again. Whatever is due later is run by Pump, which ArmPump
// books with the scheduler. Threads waiting for callbacks to end or buffers to return sleep on
// m_changed. m_peerMutex keeps peer calls apart and is taken only while m_mutex is free, and
// t_callbackDepth tells a thread that it is inside a callback and must not wait.
thread_local int CVirtualMidi::t_callbackDepth = 0;

// The first pair of ports is added to the model whatever `start` says; `start` only sets the flag
// passed along with each. The scheduler is kept by reference and must outlive this object.
CVirtualMidi::CVirtualMidi(IDeliveryScheduler& scheduler, StartPorts start)
    : m_scheduler(scheduler), m_life(std::make_shared<Life>()) {
    m_life->self = this;
    PortSetup& setup = m_model.Setup();
    // The instrument's own timing models the wire: its replies count from the hand-over.
    setup.peerSees = PeerSees::OnHandOver;
    setup.deferGiveBacks = true;
    m_model.AddInPort(kInPortName, start == StartPorts::Both || start == StartPorts::InOnly);
    m_model.AddOutPort(kOutPortName, kInstrumentIn,
                       start == StartPorts::Both || start == StartPorts::OutOnly);
    // m_peers is indexed by output port: one slot for the port just added, and AddOutPort adds one
    // with each further port.
    m_peers.resize(1);
}

CVirtualMidi::~CVirtualMidi() {
    {
        // A scheduled run holds this mutex for as long as it lasts, so destruction waits for a run
        // on another thread. Runs that come later find `self` null and do nothing.
        const std::lock_guard<std::recursive_mutex> life(m_life->mutex);
        m_life->self = nullptr;
    }
    // No run of the driver's side comes any more: what a client kept for it may go.
    ReleaseKept(this);
}

int CVirtualMidi::AddInPort(const std::string& name) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.AddInPort(name);
}

int CVirtualMidi::AddOutPort(const std::string& name, int answerInPort) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_peers.emplace_back();
    return m_model.AddOutPort(name, answerInPort);
}

// ---- the device side ----

void CVirtualMidi::SetPeer(IPeer& peer, int outPort) {
    Lock lock(m_mutex);
    if (outPort < 0 || static_cast<size_t>(outPort) >= m_peers.size()) {
        return;
    }
    // Only the address is kept, so the caller's peer must live as long as it is set here.
    m_peers[static_cast<size_t>(outPort)].peer = &peer;
    m_model.NewPeer(outPort);
    // The same instant goes to the peer and to the model, so the opening actions count from here,
    // however long OnStart takes.
    const uint64_t now = NowMs();
    // Released before m_peerMutex is taken: a peer that calls in while holding that one would
    // otherwise deadlock with this thread.
    lock.unlock();
    std::vector<PeerAction> actions;
    {
        const std::lock_guard<std::recursive_mutex> peerLock(m_peerMutex);
        peer.OnStart(now, actions);
    }
    lock.lock();
    Effects fx;
    m_model.PeerAnswered(outPort, now, true, actions, fx);
    CarryOut(lock, fx);
}

// Wraps the function in a peer that the port's slot owns, then goes on as for any other peer. The
// lock is given up first, because the other overload takes the same non-recursive mutex.
void CVirtualMidi::SetPeer(PeerFunction peer, int outPort) {
    auto owned = std::make_shared<FunctionPeer>(std::move(peer));
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (outPort < 0 || static_cast<size_t>(outPort) >= m_peers.size()) {
            return;
        }
        m_peers[static_cast<size_t>(outPort)].owned = owned;
    }
    SetPeer(*owned, outPort);
}

// Returns null both for a port out of range and for one without a peer. The caller holds m_mutex.
IPeer* CVirtualMidi::PeerOf(int outPort) const {
    if (outPort < 0 || static_cast<size_t>(outPort) >= m_peers.size()) {
        return nullptr;
    }
    return m_peers[static_cast<size_t>(outPort)].peer;
}

// ---- plugging ----

void CVirtualMidi::Unplug() {
    Lock lock(m_mutex);
    Effects fx;
    m_model.SetPlugged(false, fx);
    // Waiting threads test their conditions again, now that the model has changed.
    m_changed.notify_all();
    CarryOut(lock, fx);
}

void CVirtualMidi::Replug() {
    Lock lock(m_mutex);
    Effects fx;
    m_model.SetPlugged(true, fx);
    CarryOut(lock, fx);
}

void CVirtualMidi::ScheduleUnplug(uint32_t delayMs) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    Effects fx;
    m_model.SchedulePlug(NowMs() + delayMs, false, fx);
    // Nothing is carried out here, so CarryOut does not arm the pump; without this call no run
    // might be booked for the change.
    ArmPump();
}

void CVirtualMidi::ScheduleReplug(uint32_t delayMs) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    Effects fx;
    m_model.SchedulePlug(NowMs() + delayMs, true, fx);
    ArmPump();
}

// ---- settings ----

void CVirtualMidi::SetDeviceChangeListener(std::function<void()> listener) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_deviceChange = std::move(listener);
}

void CVirtualMidi::SetSendObserver(ByteObserver observer) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_sendObserver = std::move(observer);
}

void CVirtualMidi::SetReceiveObserver(ByteObserver observer) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_receiveObserver = std::move(observer);
}

void CVirtualMidi::SetCallbackMayAddBuffer(bool allowed) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_model.Setup().callbackMayAddBuffer = allowed;
}

void CVirtualMidi::SetOutByteTimeUs(uint32_t usPerByte) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_model.Setup().sendMicrosPerByte = usPerByte;
}

void CVirtualMidi::SetOpenNotice(bool sent) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_model.Setup().openNotice = sent;
}

void CVirtualMidi::SetCloseNotice(bool sent) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_model.Setup().closeNotice = sent;
}

void CVirtualMidi::SetCloseNoticeDelayMs(uint32_t ms) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_model.Setup().closeNoticeDelayMs = ms;
}

void CVirtualMidi::SetRawInput(bool raw) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_model.Setup().rawInput = raw;
}

void CVirtualMidi::SetHabits(const DriverHabits& habits) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_dice = std::make_unique<HabitDice>(habits);
    PortSetup& setup = m_model.Setup();
    // The model keeps a plain pointer to the dice, so both are replaced under one hold of the
    // lock.
    setup.habits = m_dice.get();
    // The slower of the two speeds wins: with 320 us already set, a habit of 100 us changes
    // nothing. A later SetOutByteTimeUs replaces the value outright.
    setup.sendMicrosPerByte = std::max(setup.sendMicrosPerByte, habits.sendMicrosPerByte);
    m_callbackThreads = habits.callbackThreads > 1
                            ? std::make_unique<CCallbackThreads>(habits.callbackThreads)
                            : nullptr;
    m_turn = 0;
}

// Lets `after` calls of the operation through, then fails `count` of them: with count 2 and after
// 3, calls four and five fail and the sixth succeeds. A negative count fails until ClearFailures
// or another FailNext. A new setting replaces the old one for that operation.
void CVirtualMidi::FailNext(VirtualOp op, MmResult result, int count, int after) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_failures[static_cast<size_t>(op)] = Failure{result, count, after};
}

void CVirtualMidi::ClearFailures() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_failures.fill(Failure{});
}

// Called with m_mutex held. The call is logged before any failure is considered, so Calls and
// CallLog include the failed ones.
MmResult CVirtualMidi::Enter(VirtualOp op) {
    m_callLog.push_back(op);
    Failure& failure = m_failures[static_cast<size_t>(op)];
    if (failure.remaining == 0) {
        return kMmNoError;
    }
    if (failure.skip > 0) {
        --failure.skip;
        return kMmNoError;
    }
    // A negative count is not counted down, which is what makes it last.
    if (failure.remaining > 0) {
        --failure.remaining;
    }
    return failure.result;
}

MmResult CVirtualMidi::PortCaps(bool input, uint32_t deviceId, char (*pname)[kMaxPnameLen]) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const MmResult failed = Enter(input ? VirtualOp::InGetDevCaps : VirtualOp::OutGetDevCaps)) {
        return failed;
    }
    std::string name;
    if (const MmResult result =
            input ? m_model.InName(deviceId, name) : m_model.OutName(deviceId, name)) {
        return result;
    }
    // Checked after the device id, so a bad id is reported even when the pointer is null too.
    if (pname == nullptr) {
        return kMmInvalParam;
    }
    SetPortName(*pname, name);
    return kMmNoError;
}

// ---- observation ----

size_t CVirtualMidi::Calls(VirtualOp op) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<size_t>(std::count(m_callLog.begin(), m_callLog.end(), op));
}

std::vector<VirtualOp> CVirtualMidi::CallLog() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_callLog;
}

void CVirtualMidi::ClearCallLog() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_callLog.clear();
}

size_t CVirtualMidi::LostDeliveries() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.Counts().lostNoBuffer + m_model.Counts().lostPortClosed;
}

size_t CVirtualMidi::QueuedBuffers(int inPort) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.QueuedBuffers(inPort);
}

bool CVirtualMidi::InPortOpen(int inPort) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.InPortOpen(inPort);
}

bool CVirtualMidi::OutPortOpen(int outPort) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.OutPortOpen(outPort);
}

PortCounts CVirtualMidi::Counts() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.Counts();
}

size_t CVirtualMidi::CallbackAddViolations() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.Counts().callbackAddViolations;
}

bool CVirtualMidi::AwaitBuffersBack(std::chrono::milliseconds limit) {
    Lock lock(m_mutex);
    // The lock is released while waiting, so clients can go on. Returns false if buffers are still
    // out when the limit passes.
    return m_changed.wait_for(lock, limit, [this] { return m_model.BuffersWithClients() == 0; });
}

size_t CVirtualMidi::GiveBackWaitsExceeded() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_giveBackWaitsExceeded;
}

void CVirtualMidi::SetGiveBackWait(std::chrono::milliseconds limit) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_giveBackWait = limit;
}

// Reads the scheduler's clock without taking m_mutex. Being a 32-bit count of milliseconds, it
// wraps after about 49.7 days.
uint32_t CVirtualMidi::TimeGetTime() {
    return m_scheduler.NowMs();
}

bool CVirtualMidi::CallbackMayAddBuffer() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.Setup().callbackMayAddBuffer;
}

// ---- carrying out the model's effects ----

void CVirtualMidi::Invoke(MidiInProc callback, MidiInHandle handle, uint32_t message,
                          uintptr_t instance, uintptr_t param1, uintptr_t param2) {
    if (callback == nullptr) {
        return;
    }
    // Counted on the thread that runs the callback, which may be one of the callback threads.
    // WaitForCallbacks and AwaitBuffersIfShort read it to avoid waiting for themselves.
    ++t_callbackDepth;
    callback(handle, message, instance, param1, param2);
    --t_callbackDepth;
}

// Called with the lock held and returns with it held, but releases it on the way, so a caller must
// not rely on model state it read before. Pump passes fromDriver as true, which lets callbacks run
// on the callback threads.
void CVirtualMidi::CarryOut(Lock& lock, Effects& fx, bool fromDriver) {
    std::vector<PortStep> steps = std::move(fx.steps);
    // By index, because AskPeer and BlockSend append to the vector and may move its storage. What
    // they append runs after the steps already waiting.
    for (size_t k = 0; k < steps.size(); ++k) {
        const PortStep step = std::move(steps[k]);
        switch (step.kind) {
        case PortStep::Kind::Notice:
            CallBack(lock, step.notice, fromDriver);
            break;
        case PortStep::Kind::Block:
            BlockSend(lock, step, steps); // `step` is a copy: the steps may grow
            break;
        case PortStep::Kind::ToPeer:
            AskPeer(lock, step, steps); // `step` is a copy: the steps may grow
            break;
        case PortStep::Kind::Delivered:
        case PortStep::Kind::Lost: {
            IPeer* peer = PeerOf(step.outPort);
            if (peer == nullptr) {
                break;
            }
            lock.unlock();
            {
                const std::lock_guard<std::recursive_mutex> peerLock(m_peerMutex);
                step.kind == PortStep::Kind::Delivered ? peer->OnDelivered(step.note, step.atMs)
                                                       : peer->OnLost(step.note, step.atMs);
            }
            lock.lock();
            break;
        }
        case PortStep::Kind::DeviceChange: {
            // Copied under the lock, since the listener can be replaced while it runs.
            const std::function<void()> listener = m_deviceChange;
            if (listener) {
                lock.unlock();
                listener();
                lock.lock();
            }
            break;
        }
        }
    }
    // Inside Pump this returns at once, and Pump arms the next run itself when it ends.
    ArmPump();
}

void CVirtualMidi::CallBack(Lock& lock, const Notice& notice, bool fromDriver) {
    const auto callback = reinterpret_cast<MidiInProc>(notice.target.callback);
    if (callback == nullptr) {
        return; // output ports call nobody back (CALLBACK_NULL)
    }
    const uintptr_t handle = notice.handle;
    // Noted before the lock is released, so that a reset or close on another thread sees the
    // callback as running and waits for it.
    m_callbacks.Begin(handle);
    ByteObserver observer;
    if (notice.delivered) {
        observer = m_receiveObserver;
    }
    // Read under the lock, together with the turn, because the callback runs without it.
    CCallbackThreads* const threads = m_callbackThreads.get();
    const uint32_t turn = m_turn;
    lock.unlock();
    // The observer comes before the client, who may reuse the buffer or queue it again from inside
    // the callback.
    if (observer) {
        const auto* header = reinterpret_cast<const MidiHeader*>(notice.param1);
        if (header->dwBytesRecorded > 0) {
            observer(reinterpret_cast<const uint8_t*>(header->lpData), header->dwBytesRecorded);
        }
    }
    // Refers to locals of this function, so it must have finished by the time Run returns.
    auto invoke = [&] {
        Invoke(callback, reinterpret_cast<MidiInHandle>(handle), notice.message,
               notice.target.instance, notice.param1, notice.param2);
    };
    // Only callbacks from Pump use the callback threads; those caused by a client's own call run
    // on the caller's thread.
    if (fromDriver && threads != nullptr) {
        threads->Run(turn, invoke);
    } else {
        invoke();
    }
    lock.lock();
    // End comes first and under the lock, so that a thread woken by the notification finds the
    // callback no longer running.
    m_callbacks.End(handle);
    m_changed.notify_all();
}

// The peer's answer is scheduled by the model; what it brings about now joins the steps.
void CVirtualMidi::AskPeer(Lock& lock, const PortStep& step, std::vector<PortStep>& steps) {
    IPeer* peer = PeerOf(step.outPort);
    if (peer == nullptr) {
        return;
    }
    // The peer runs without m_mutex, so ports may be closed or unplugged before the model hears
    // its answer.
    lock.unlock();
    std::vector<PeerAction> actions;
    bool ok = true;
    {
        const std::lock_guard<std::recursive_mutex> peerLock(m_peerMutex);
        ok = peer->OnMessage(step.bytes.data(), step.bytes.size(), step.atMs, actions);
    }
    lock.lock();
    Effects more;
    // The answer counts from the time of the sending step, not from when the peer returned.
    m_model.PeerAnswered(step.outPort, step.atMs, ok, actions, more);
    steps.insert(steps.end(), std::make_move_iterator(more.steps.begin()),
                 std::make_move_iterator(more.steps.end()));
}

void CVirtualMidi::BlockSend(Lock& lock, const PortStep& step, std::vector<PortStep>& steps) {
    ArmPump(); // what the peer answered comes due while the call lasts
    const uint64_t now = NowMs();
    lock.unlock();
    // If the time has already passed there is no wait; the unsigned difference would otherwise
    // come out huge.
    if (step.atMs > now) {
        m_scheduler.Hold(static_cast<uint32_t>(step.atMs - now));
    }
    lock.lock();
    Effects more;
    // Goes by handle with a fresh look at the clock: the port may have been closed or reset during
    // the wait, and the model checks for both. The done notice this yields joins the steps and
    // still goes out before the client's call returns.
    m_model.OutSendGone(step.handle, NowMs(), more);
    steps.insert(steps.end(), std::make_move_iterator(more.steps.begin()),
                 std::make_move_iterator(more.steps.end()));
}

void CVirtualMidi::WaitForCallbacks(Lock& lock, uintptr_t handle) {
    // A reset or close waits for callbacks running on the driver's thread, so that no header
    // reaches the program after the call returned. Not inside a callback: that would hang.
    if (t_callbackDepth > 0) {
        return;
    }
    // There is no time limit: a callback that does not return holds up the reset or close.
    // Callbacks for other handles are not waited for.
    m_changed.wait(lock, [&] { return !m_callbacks.Running(handle); });
}

// Gives clients a chance to return buffers before a delivery that would run short of them. It
// waits only if some port lacks buffers and the client still has ones handed back before this
// instant; otherwise waiting could not help. When m_giveBackWait runs out, that is counted and the
// delivery goes ahead anyway.
void CVirtualMidi::AwaitBuffersIfShort(Lock& lock, uint64_t nowMs,
                                       const std::function<int()>& lacking) {
    m_instantMs = nowMs;
    auto owed = [&] {
        const int port = lacking();
        return port >= 0 && m_model.HandedBackBefore(port, nowMs) > 0;
    };
    // Inside a callback this thread may be the very one that is to return the buffers.
    if (t_callbackDepth > 0 || !owed()) {
        return;
    }
    if (!m_changed.wait_for(lock, m_giveBackWait, [&] { return !owed(); })) {
        ++m_giveBackWaitsExceeded;
    }
}

// ---- deliveries by time ----

void CVirtualMidi::ArmPump() {
    if (m_pumping) {
        return; // the run goes on while anything is due, and arms the next
    }
    const std::optional<uint64_t> due = m_model.NextDueMs();
    // With a run booked for 500, something due at 520 needs no booking, but something due at 480
    // gets its own, and the run at 500 stays booked.
    if (!due || (!m_pumpsAt.empty() && m_pumpsAt.front() <= *due)) {
        return; // a run comes first, and arms the next
    }
    // Inserted in order, because the test above and Pump both take the front as the earliest run.
    m_pumpsAt.insert(std::upper_bound(m_pumpsAt.begin(), m_pumpsAt.end(), *due), *due);
    const uint64_t now = NowMs();
    SchedulePump(*due > now ? static_cast<uint32_t>(*due - now) : 0);
}

void CVirtualMidi::Pump() {
    Lock lock(m_mutex);
    const uint64_t now = NowMs();
    // Strikes out every run booked up to now, since this one does their work too. Those still
    // arrive, and usually find nothing due.
    m_pumpsAt.erase(m_pumpsAt.begin(), std::upper_bound(m_pumpsAt.begin(), m_pumpsAt.end(), now));
    // Keeps ArmPump from booking runs while the loop is at work, including calls from other
    // threads whenever CarryOut releases the lock.
    m_pumping = true;
    for (;;) {
        // Asked afresh each time, because carrying out one delivery can add or remove others.
        // `now` stays fixed, so whatever falls due during the loop is left to the next run.
        const std::optional<uint64_t> due = m_model.NextDueMs();
        if (!due || *due > now) {
            break;
        }
        AwaitBuffersIfShort(lock, now, [&] { return m_model.NextLacksBuffers(now); });
        Effects fx;
        m_model.RunNext(now, fx);
        CarryOut(lock, fx, true);
        if (m_dice) {
            m_turn = m_dice->NextThread(); // the threads take turns after each delivery
        }
    }
    // Must be cleared first, or ArmPump would return without booking the next run.
    m_pumping = false;
    ArmPump();
}

void CVirtualMidi::SchedulePump(uint32_t delayMs) {
    // The run may come after the ports are gone: then it finds nobody.
    m_scheduler.Schedule(delayMs, [weak = std::weak_ptr<Life>(m_life)] {
        const std::shared_ptr<Life> life = weak.lock();
        if (!life) {
            return;
        }
        // Held for the whole run, which is what the destructor waits on; `life` keeps the mutex
        // itself alive until then.
        const std::lock_guard<std::recursive_mutex> guard(life->mutex);
        if (life->self != nullptr) {
            life->self->Pump();
        }
    });
}

} // namespace qvz
