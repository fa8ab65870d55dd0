// The ports themselves: their lists, plugging, the peer, settings and observation, and what
// both directions share. Input is in VirtualMidiIn.cpp, output in VirtualMidiOut.cpp.
#include "midi/virtual/VirtualMidi.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qvz {

// One counter per thread: a callback on the driver's thread leaves the program's own count at 0,
// so a reset made there still waits in WaitForCallbacks.
thread_local int CVirtualMidi::t_callbackDepth = 0;

namespace {

// Clearing the whole field and copying at most 31 bytes keeps the name terminated: a 40-character
// name loses its last 9.
void CopyName(const std::string& name, char (&pname)[kMaxPnameLen]) {
    std::memset(pname, 0, kMaxPnameLen);
    std::memcpy(pname, name.data(), std::min(name.size(), kMaxPnameLen - 1));
}

// Data, and a value outside the enum, fall through to kMimData at the end.
uint32_t ShortMessageOf(PeerAction::ShortKind kind) {
    switch (kind) {
    case PeerAction::ShortKind::Error:
        return kMimError;
    case PeerAction::ShortKind::MoreData:
        return kMimMoreData;
    case PeerAction::ShortKind::Data:
        break;
    }
    return kMimData;
}

} // namespace

CVirtualMidi::CVirtualMidi(IDeliveryScheduler& scheduler, StartPorts start)
    : m_scheduler(scheduler), m_life(std::make_shared<Life>()) {
    m_life->self = this;
    // Both instrument ports are added even when the start setting hides them, so that
    // kInstrumentIn and kInstrumentOut are valid indexes; only `present` differs.
    Port in;
    in.name = kInstrumentInName;
    in.present = start == StartPorts::Both || start == StartPorts::InOnly;
    m_inPorts.push_back(in);
    Port out;
    out.name = kInstrumentOutName;
    out.present = start == StartPorts::Both || start == StartPorts::OutOnly;
    out.answerInPort = kInstrumentIn;
    m_outPorts.push_back(out);
}

CVirtualMidi::~CVirtualMidi() {
    // Waits for a scheduled action running on another thread. Actions that come due later find
    // self null, or the Life gone, and do nothing.
    const std::lock_guard<std::recursive_mutex> life(m_life->mutex);
    m_life->self = nullptr;
}

int CVirtualMidi::AddInPort(const std::string& name) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    Port port;
    port.name = name;
    m_inPorts.push_back(port);
    // The id is the index in the list, not the device id a program opens. After an OutOnly start
    // the first added input has id 1, but device id 0, because the hidden instrument input is not
    // counted.
    return static_cast<int>(m_inPorts.size()) - 1;
}

int CVirtualMidi::AddOutPort(const std::string& name, int answerInPort) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    Port port;
    port.name = name;
    port.answerInPort = answerInPort;
    m_outPorts.push_back(port);
    return static_cast<int>(m_outPorts.size()) - 1;
}

// ---- the device side ----

void CVirtualMidi::SetPeer(IPeer& peer, int outPort) {
    int inPort = kInstrumentIn;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (outPort < 0 || static_cast<size_t>(outPort) >= m_outPorts.size()) {
            return;
        }
        Port& port = m_outPorts[static_cast<size_t>(outPort)];
        port.peer = &peer;
        // A new peer starts with a clear record, whatever the one before it reported.
        port.peerFailed = false;
        inPort = port.answerInPort;
    }
    std::vector<PeerAction> actions;
    // Called after the lock is released: m_mutex is not recursive, so a peer that used the ports
    // from OnStart would otherwise hang. The input port was copied out under the lock for the same
    // reason.
    peer.OnStart(m_scheduler.NowMs(), actions);
    CarryOut(&peer, inPort, actions);
}

void CVirtualMidi::SetPeer(PeerFunction peer, int outPort) {
    auto owned = std::make_shared<FunctionPeer>(std::move(peer));
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (outPort < 0 || static_cast<size_t>(outPort) >= m_outPorts.size()) {
            return;
        }
        // The port shares ownership, which keeps the raw pointer stored by the other overload
        // valid. With a bad outPort nothing is stored and the function is dropped on return.
        m_outPorts[static_cast<size_t>(outPort)].ownedPeer = owned;
    }
    SetPeer(*owned, outPort);
}

void CVirtualMidi::CarryOut(IPeer* peer, int inPort, std::vector<PeerAction>& actions) {
    // Nothing is delivered in this loop: even an action with delay 0 goes through the scheduler.
    // The lambdas get the ports as an argument rather than capturing `this`, so that
    // ScheduleAction can first check that they still exist.
    for (PeerAction& action : actions) {
        switch (action.kind) {
        case PeerAction::Kind::Reply:
            ScheduleAction(action.delayMs, [peer, inPort, note = action.note,
                                            bytes = std::move(action.bytes)](CVirtualMidi& midi) {
                const uint64_t nowMs = midi.m_scheduler.NowMs();
                if (note != 0) {
                    // Reported before the delivery, because DeliverNow runs the program's callback
                    // on this thread and that callback may already send the peer its next message.
                    peer->OnDelivered(note, nowMs);
                }
                // DeliverNow has to stand first in the condition, or a reply with note 0 would
                // never be delivered. A lost reply with a note is reported twice, as delivered and
                // then as lost, with the same time.
                if (!midi.DeliverNow(inPort, bytes.data(), bytes.size()) && note != 0) {
                    peer->OnLost(note, nowMs);
                }
            });
            break;
        case PeerAction::Kind::Unplug:
            ScheduleUnplug(action.delayMs);
            break;
        case PeerAction::Kind::Replug:
            ScheduleReplug(action.delayMs);
            break;
        case PeerAction::Kind::ShortMessage:
            ScheduleAction(action.delayMs,
                           [inPort, message = ShortMessageOf(action.shortKind),
                            shortMessage = action.shortMessage](CVirtualMidi& midi) {
                               midi.DeliverShortNow(inPort, message, shortMessage);
                           });
            break;
        case PeerAction::Kind::DeviceChange:
            ScheduleAction(action.delayMs, [](CVirtualMidi& midi) { midi.NotifyDeviceChange(); });
            break;
        }
    }
}

// ---- plugging ----

void CVirtualMidi::Unplug() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_plugged = false;
        // Frees the ports for a new open after a replug. The old handles stay in their maps,
        // marked gone, and input buffers queued on them are not returned here.
        for (auto& port : m_inPorts) {
            port.openHandle = 0;
        }
        for (auto& port : m_outPorts) {
            port.openHandle = 0;
        }
        for (auto& [token, in] : m_inHandles) {
            in.gone = true;
            in.started = false;
        }
        for (auto& [token, out] : m_outHandles) {
            out.gone = true;
            if (out.inFlight != nullptr) { // the message is dropped with the device
                // Without the done flag, a sender polling the header would wait until its timeout.
                MarkDone(out.inFlight);
                out.inFlight = nullptr;
            }
        }
    }
    // Called outside the lock, since the listener may well ask for the device lists, which need
    // it.
    NotifyDeviceChange();
}

void CVirtualMidi::Replug() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Only visibility returns: handles marked gone by Unplug stay gone, so the program has to
        // open the ports again.
        m_plugged = true;
    }
    NotifyDeviceChange();
}

void CVirtualMidi::NotifyDeviceChange() {
    std::function<void()> listener;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // The copy lets the listener run unlocked and even replace itself. A listener replaced on
        // another thread at this moment may still get one last call.
        listener = m_deviceChange;
    }
    if (listener) {
        listener();
    }
}

void CVirtualMidi::ScheduleUnplug(uint32_t delayMs) {
    ScheduleAction(delayMs, [](CVirtualMidi& midi) { midi.Unplug(); });
}

void CVirtualMidi::ScheduleReplug(uint32_t delayMs) {
    ScheduleAction(delayMs, [](CVirtualMidi& midi) { midi.Replug(); });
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
    m_callbackMayAddBuffer = allowed;
}

void CVirtualMidi::SetOutByteTimeUs(uint32_t usPerByte) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_outByteTimeUs = usPerByte;
}

void CVirtualMidi::SetOpenNotice(bool sent) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_openNotice = sent;
}

void CVirtualMidi::SetCloseNotice(bool sent) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_closeNotice = sent;
}

void CVirtualMidi::FailNext(VirtualOp op, MmResult result, int count, int after) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces an earlier plan for the same operation, including calls it had yet to let through;
    // a count of 0 cancels it.
    m_failures[static_cast<size_t>(op)] = Failure{result, count, after};
}

void CVirtualMidi::ClearFailures() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_failures.fill(Failure{});
}

// ---- observation ----

size_t CVirtualMidi::Calls(VirtualOp op) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Counted from the log, so ClearCallLog also restarts these counts, and calls that got an
    // injected failure are included.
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
    return m_lostDeliveries;
}

bool CVirtualMidi::InPortOpen(int inPort) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return PortOpen(m_inPorts, inPort);
}

bool CVirtualMidi::OutPortOpen(int outPort) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return PortOpen(m_outPorts, outPort);
}

size_t CVirtualMidi::CallbackAddViolations() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_callbackAddViolations;
}

uint32_t CVirtualMidi::TimeGetTime() {
    // The scheduler's clock, the same one that peers are given, so times on both sides can be
    // compared.
    return m_scheduler.NowMs();
}

bool CVirtualMidi::CallbackMayAddBuffer() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_callbackMayAddBuffer;
}

// ---- what both directions share ----

MmResult CVirtualMidi::Enter(VirtualOp op) {
    // Logged before the failure is looked up, so failed calls show too. With count 2 and after 1,
    // the first call passes, the next two fail and the fourth passes. A negative count is never
    // used up and fails until it is replaced or cleared.
    m_callLog.push_back(op);
    Failure& failure = m_failures[static_cast<size_t>(op)];
    if (failure.remaining == 0) {
        return kMmNoError;
    }
    if (failure.skip > 0) {
        --failure.skip;
        return kMmNoError;
    }
    if (failure.remaining > 0) {
        --failure.remaining;
    }
    return failure.result;
}

int CVirtualMidi::VisiblePort(const std::vector<Port>& ports, uint32_t deviceId) const {
    if (!m_plugged) {
        return -1;
    }
    // Device ids number the present ports only: with ports absent, present, present, device id 1
    // is index 2. An id past the last present port gives -1.
    uint32_t seen = 0;
    for (size_t i = 0; i < ports.size(); ++i) {
        if (ports[i].present) {
            if (seen == deviceId) {
                return static_cast<int>(i);
            }
            ++seen;
        }
    }
    return -1;
}

uint32_t CVirtualMidi::VisibleCount(const std::vector<Port>& ports) const {
    if (!m_plugged) {
        return 0;
    }
    return static_cast<uint32_t>(
        std::count_if(ports.begin(), ports.end(), [](const Port& port) { return port.present; }));
}

MmResult CVirtualMidi::PortCaps(VirtualOp op, const std::vector<Port>& ports, uint32_t deviceId,
                                char (*pname)[kMaxPnameLen]) {
    if (const MmResult failed = Enter(op)) {
        return failed;
    }
    // The device is looked up before pname is checked, so an unplugged port answers kMmBadDeviceId
    // even for a null record.
    const int port = VisiblePort(ports, deviceId);
    if (port < 0) {
        return kMmBadDeviceId;
    }
    if (pname == nullptr) {
        return kMmInvalParam;
    }
    CopyName(ports[static_cast<size_t>(port)].name, *pname);
    return kMmNoError;
}

MmResult CVirtualMidi::ClaimPort(VirtualOp op, std::vector<Port>& ports, uint32_t deviceId,
                                 bool handleGiven, uintptr_t& token, int& port) {
    if (const MmResult failed = Enter(op)) {
        return failed;
    }
    if (!handleGiven) {
        return kMmInvalParam;
    }
    port = VisiblePort(ports, deviceId);
    if (port < 0) {
        return kMmBadDeviceId;
    }
    Port& device = ports[static_cast<size_t>(port)];
    if (device.openHandle != 0) {
        return kMmAllocated;
    }
    // Tokens count up from 0x1000 for both directions together, so they are never the 0 that means
    // not open, and an old handle does not match a newer one. The caller still has to add the
    // handle's record under this token.
    token = m_nextToken++;
    device.openHandle = token;
    return kMmNoError;
}

bool CVirtualMidi::PortOpen(const std::vector<Port>& ports, int port) {
    // An id outside the list reads as not open. So does an unplugged port, even while the program
    // still holds its handle.
    return port >= 0 && static_cast<size_t>(port) < ports.size() &&
           ports[static_cast<size_t>(port)].openHandle != 0;
}

// Prepare and unprepare alike, for either direction.
MmResult CVirtualMidi::MarkPrepared(VirtualOp op, bool handleKnown, MidiHeader* header,
                                    uint32_t size, bool prepared) {
    if (const MmResult failed = Enter(op)) {
        return failed;
    }
    if (!handleKnown) {
        return kMmInvalHandle;
    }
    if (!HeaderSizeOk(header, size)) {
        return kMmInvalParam;
    }
    if (prepared) {
        // Changes this one bit and leaves the others, as the header may carry a done flag from
        // earlier use.
        HeaderFlags(*header).fetch_or(kMhdrPrepared);
        return kMmNoError;
    }
    // A queued header still belongs to the ports; it can be unprepared once MarkDone has taken it
    // out of the queue.
    if ((HeaderFlags(*header).load() & kMhdrInQueue) != 0) {
        return kMidiErrStillPlaying;
    }
    HeaderFlags(*header).fetch_and(~kMhdrPrepared);
    return kMmNoError;
}

bool CVirtualMidi::HeaderSizeOk(const MidiHeader* header, uint32_t size) {
    // The size must match exactly: on 64-bit Windows 112 passes and a fixed 64 is refused.
    return header != nullptr && size == kMidiHeaderSize && header->lpData != nullptr;
}

// The platform is done with the header: out of the queue, and its bytes published.
void CVirtualMidi::MarkDone(MidiHeader* header) {
    // The done flag goes last, with release order: whoever reads it with acquire, as CMidiOut
    // does, also sees the queue flag cleared. From then on the program may free the header, so
    // callers must not touch it again.
    HeaderFlags(*header).fetch_and(~kMhdrInQueue);
    HeaderFlags(*header).fetch_or(kMhdrDone, std::memory_order_release);
}

void CVirtualMidi::WaitForCallbacks(Lock& lock, uintptr_t token) {
    // A reset or close waits for callbacks running on the driver's thread, so that no header
    // reaches the program after the call returned. Not inside a callback: that would hang.
    if (t_callbackDepth > 0) {
        return;
    }
    // The wait releases the lock, so the handle may be erased meanwhile; it is looked up by token
    // each time, and a missing one ends the wait. Pointers into m_inHandles taken before this call
    // may be stale after it.
    m_callbacksDone.wait(lock, [&] {
        auto it = m_inHandles.find(token);
        return it == m_inHandles.end() || it->second.activeCallbacks == 0;
    });
}

void CVirtualMidi::ScheduleAction(uint32_t delayMs, std::function<void(CVirtualMidi&)> action) {
    // A weak pointer, because the scheduler may run the action after the ports are destroyed.
    std::weak_ptr<Life> weak = m_life;
    m_scheduler.Schedule(delayMs, [weak, action = std::move(action)] {
        const std::shared_ptr<Life> life = weak.lock();
        if (!life) {
            return;
        }
        // Held for the whole action, so the destructor cannot finish in the middle of it. The
        // mutex is recursive, so an action started within another on the same thread does not
        // hang, and `life` keeps it in existence until the guard is released.
        const std::lock_guard<std::recursive_mutex> guard(life->mutex);
        if (life->self != nullptr) {
            action(*life->self);
        }
    });
}

} // namespace qvz
