#include "midi/virtual/VirtualMidi.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qvz {

namespace {

// Depth of input callbacks running on this thread: a driver must not wait for its own
// callback, and may refuse calls the platform forbids inside one.
thread_local int t_callbackDepth = 0;

MidiInHandle AsIn(uintptr_t token) {
    return reinterpret_cast<MidiInHandle>(token);
}
MidiOutHandle AsOut(uintptr_t token) {
    return reinterpret_cast<MidiOutHandle>(token);
}

void CopyName(const std::string& name, char (&pname)[kMaxPnameLen]) {
    std::memset(pname, 0, kMaxPnameLen);
    std::memcpy(pname, name.data(), std::min(name.size(), kMaxPnameLen - 1));
}

void Invoke(MidiInProc callback, MidiInHandle handle, uint32_t message, uintptr_t instance,
            uintptr_t param1, uintptr_t param2) {
    if (callback == nullptr) {
        return;
    }
    ++t_callbackDepth;
    callback(handle, message, instance, param1, param2);
    --t_callbackDepth;
}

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
    const std::lock_guard<std::recursive_mutex> life(m_life->mutex);
    m_life->self = nullptr;
}

int CVirtualMidi::AddInPort(const std::string& name) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    Port port;
    port.name = name;
    m_inPorts.push_back(port);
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

void CVirtualMidi::SetPeer(IPeer& peer, int outPort) {
    int inPort = kInstrumentIn;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (outPort < 0 || static_cast<size_t>(outPort) >= m_outPorts.size()) {
            return;
        }
        Port& port = m_outPorts[static_cast<size_t>(outPort)];
        port.peer = &peer;
        port.peerFailed = false;
        inPort = port.answerInPort;
    }
    std::vector<PeerAction> actions;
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
        m_outPorts[static_cast<size_t>(outPort)].ownedPeer = owned;
    }
    SetPeer(*owned, outPort);
}

void CVirtualMidi::CarryOut(IPeer* peer, int inPort, std::vector<PeerAction>& actions) {
    for (PeerAction& action : actions) {
        switch (action.kind) {
        case PeerAction::Kind::Reply:
            ScheduleAction(action.delayMs, [peer, inPort, note = action.note,
                                            bytes = std::move(action.bytes)](CVirtualMidi& midi) {
                if (note != 0) {
                    peer->OnDelivered(note, midi.m_scheduler.NowMs());
                }
                midi.DeliverNow(inPort, bytes.data(), bytes.size());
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

void CVirtualMidi::NotifyDeviceChange() {
    std::function<void()> listener;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        listener = m_deviceChange;
    }
    if (listener) {
        listener();
    }
}

void CVirtualMidi::Unplug() {
    std::function<void()> listener;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_plugged = false;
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
                HeaderFlags(*out.inFlight).fetch_and(~kMhdrInQueue);
                HeaderFlags(*out.inFlight).fetch_or(kMhdrDone, std::memory_order_release);
                out.inFlight = nullptr;
            }
        }
        listener = m_deviceChange;
    }
    if (listener) {
        listener();
    }
}

void CVirtualMidi::Replug() {
    std::function<void()> listener;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_plugged = true;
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

void CVirtualMidi::FailNext(VirtualOp op, MmResult result, int count) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_failures[static_cast<size_t>(op)] = Failure{result, count};
}

void CVirtualMidi::ClearFailures() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_failures.fill(Failure{});
}

void CVirtualMidi::Deliver(int inPort, uint32_t delayMs, std::vector<uint8_t> bytes,
                           uint32_t message) {
    ScheduleAction(delayMs, [inPort, message, bytes = std::move(bytes)](CVirtualMidi& midi) {
        midi.DeliverNow(inPort, bytes.data(), bytes.size(), message);
    });
}

void CVirtualMidi::DeliverNow(int inPort, const uint8_t* bytes, size_t length, uint32_t message) {
    Lock lock(m_mutex);
    if (inPort < 0 || static_cast<size_t>(inPort) >= m_inPorts.size()) {
        ++m_lostDeliveries;
        return;
    }
    const uintptr_t token = m_inPorts[static_cast<size_t>(inPort)].openHandle;
    size_t offset = 0;
    do {
        auto it = m_inHandles.find(token);
        if (it == m_inHandles.end() || !it->second.started || it->second.gone ||
            it->second.queue.empty()) {
            ++m_lostDeliveries; // no buffer queued: the bytes are lost, as on newer Windows
            return;
        }
        InHandle& in = it->second;
        MidiHeader* header = in.queue.front();
        in.queue.pop_front();
        const size_t count = std::min<size_t>(length - offset, header->dwBufferLength);
        if (count > 0) {
            std::memcpy(header->lpData, bytes + offset, count);
        }
        offset += count;
        header->dwBytesRecorded = static_cast<uint32_t>(count);
        HeaderFlags(*header).fetch_and(~kMhdrInQueue);
        HeaderFlags(*header).fetch_or(kMhdrDone, std::memory_order_release);
        ++in.activeCallbacks;
        const MidiInProc callback = in.callback;
        const uintptr_t instance = in.instance;
        const ByteObserver observer = m_receiveObserver;
        const uint32_t now = m_scheduler.NowMs();
        lock.unlock();
        if (observer && count > 0) {
            observer(reinterpret_cast<const uint8_t*>(header->lpData), count);
        }
        Invoke(callback, AsIn(token), message, instance, reinterpret_cast<uintptr_t>(header), now);
        lock.lock();
        if (auto again = m_inHandles.find(token); again != m_inHandles.end()) {
            --again->second.activeCallbacks;
        }
        m_callbacksDone.notify_all();
    } while (offset < length);
}

void CVirtualMidi::DeliverShortNow(int inPort, uint32_t message, uint32_t shortMessage) {
    Lock lock(m_mutex);
    if (inPort < 0 || static_cast<size_t>(inPort) >= m_inPorts.size()) {
        return;
    }
    const uintptr_t token = m_inPorts[static_cast<size_t>(inPort)].openHandle;
    auto it = m_inHandles.find(token);
    if (it == m_inHandles.end() || !it->second.started) {
        return;
    }
    ++it->second.activeCallbacks;
    const MidiInProc callback = it->second.callback;
    const uintptr_t instance = it->second.instance;
    const uint32_t now = m_scheduler.NowMs();
    lock.unlock();
    Invoke(callback, AsIn(token), message, instance, shortMessage, now);
    lock.lock();
    if (auto again = m_inHandles.find(token); again != m_inHandles.end()) {
        --again->second.activeCallbacks;
    }
    m_callbacksDone.notify_all();
}

void CVirtualMidi::ReturnUndoneNow(int inPort) {
    Lock lock(m_mutex);
    if (inPort < 0 || static_cast<size_t>(inPort) >= m_inPorts.size()) {
        return;
    }
    const uintptr_t token = m_inPorts[static_cast<size_t>(inPort)].openHandle;
    auto it = m_inHandles.find(token);
    if (it == m_inHandles.end() || it->second.queue.empty()) {
        return;
    }
    MidiHeader* header = it->second.queue.front();
    it->second.queue.pop_front();
    header->dwBytesRecorded = 1;
    HeaderFlags(*header).fetch_and(~(kMhdrInQueue | kMhdrDone));
    ++it->second.activeCallbacks;
    const MidiInProc callback = it->second.callback;
    const uintptr_t instance = it->second.instance;
    lock.unlock();
    Invoke(callback, AsIn(token), kMimLongData, instance, reinterpret_cast<uintptr_t>(header), 0);
    lock.lock();
    if (auto again = m_inHandles.find(token); again != m_inHandles.end()) {
        --again->second.activeCallbacks;
    }
    m_callbacksDone.notify_all();
}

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
    return m_lostDeliveries;
}

size_t CVirtualMidi::QueuedBuffers(int inPort) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (inPort < 0 || static_cast<size_t>(inPort) >= m_inPorts.size()) {
        return 0;
    }
    auto it = m_inHandles.find(m_inPorts[static_cast<size_t>(inPort)].openHandle);
    return it == m_inHandles.end() ? 0 : it->second.queue.size();
}

bool CVirtualMidi::InPortOpen(int inPort) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return inPort >= 0 && static_cast<size_t>(inPort) < m_inPorts.size() &&
           m_inPorts[static_cast<size_t>(inPort)].openHandle != 0;
}

bool CVirtualMidi::OutPortOpen(int outPort) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return outPort >= 0 && static_cast<size_t>(outPort) < m_outPorts.size() &&
           m_outPorts[static_cast<size_t>(outPort)].openHandle != 0;
}

size_t CVirtualMidi::CallbackAddViolations() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_callbackAddViolations;
}

// Capabilities alike for either direction; the caller holds the lock.
MmResult CVirtualMidi::PortCaps(VirtualOp op, const std::vector<Port>& ports, uint32_t deviceId,
                                char (*pname)[kMaxPnameLen]) {
    if (const MmResult failed = Enter(op)) {
        return failed;
    }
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
    if (const MmResult failed = Enter(VirtualOp::InOpen)) {
        return failed;
    }
    if (handle == nullptr) {
        return kMmInvalParam;
    }
    const int port = VisiblePort(m_inPorts, deviceId);
    if (port < 0) {
        return kMmBadDeviceId;
    }
    Port& device = m_inPorts[static_cast<size_t>(port)];
    if (device.openHandle != 0) {
        return kMmAllocated;
    }
    const uintptr_t token = m_nextToken++;
    InHandle in;
    in.port = port;
    in.callback = callback;
    in.instance = instance;
    m_inHandles.emplace(token, std::move(in));
    device.openHandle = token;
    *handle = AsIn(token);
    const bool notice = m_openNotice;
    lock.unlock();
    if (notice) {
        Invoke(callback, AsIn(token), kMimOpen, instance, 0, 0);
    }
    return kMmNoError;
}

MmResult CVirtualMidi::InStart(MidiInHandle handle) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const MmResult failed = Enter(VirtualOp::InStart)) {
        return failed;
    }
    InHandle* in = FindIn(handle);
    if (in == nullptr) {
        return kMmInvalHandle;
    }
    if (in->gone) {
        return kMmNoDriver;
    }
    in->started = true;
    return kMmNoError;
}

MmResult CVirtualMidi::InStop(MidiInHandle handle) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const MmResult failed = Enter(VirtualOp::InStop)) {
        return failed;
    }
    InHandle* in = FindIn(handle);
    if (in == nullptr) {
        return kMmInvalHandle;
    }
    if (in->gone) {
        return kMmNoDriver;
    }
    in->started = false;
    return kMmNoError;
}

MmResult CVirtualMidi::InReset(MidiInHandle handle) {
    Lock lock(m_mutex);
    if (const MmResult failed = Enter(VirtualOp::InReset)) {
        return failed;
    }
    InHandle* in = FindIn(handle);
    if (in == nullptr) {
        return kMmInvalHandle;
    }
    if (in->gone) {
        return kMmNoDriver;
    }
    in->started = false;
    WaitForCallbacks(lock, reinterpret_cast<uintptr_t>(handle));
    in = FindIn(handle);
    if (in == nullptr) {
        return kMmInvalHandle;
    }
    std::deque<MidiHeader*> returned;
    returned.swap(in->queue);
    for (MidiHeader* header : returned) {
        header->dwBytesRecorded = 0;
        HeaderFlags(*header).fetch_and(~kMhdrInQueue);
        HeaderFlags(*header).fetch_or(kMhdrDone, std::memory_order_release);
    }
    in->activeCallbacks += 1;
    const MidiInProc callback = in->callback;
    const uintptr_t instance = in->instance;
    lock.unlock();
    // The buffers come back inside the call, as WinMM drivers do.
    for (MidiHeader* header : returned) {
        Invoke(callback, handle, kMimLongData, instance, reinterpret_cast<uintptr_t>(header), 0);
    }
    lock.lock();
    if (InHandle* again = FindIn(handle)) {
        --again->activeCallbacks;
    }
    m_callbacksDone.notify_all();
    return kMmNoError;
}

MmResult CVirtualMidi::InClose(MidiInHandle handle) {
    Lock lock(m_mutex);
    if (const MmResult failed = Enter(VirtualOp::InClose)) {
        return failed;
    }
    InHandle* in = FindIn(handle);
    if (in == nullptr) {
        return kMmInvalHandle;
    }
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
    m_inHandles.erase(reinterpret_cast<uintptr_t>(handle));
    const bool notice = m_closeNotice;
    lock.unlock();
    if (notice) {
        Invoke(callback, handle, kMimClose, instance, 0, 0);
    }
    return kMmNoError;
}

// Prepare and unprepare alike, for either direction; the caller holds the lock.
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
        HeaderFlags(*header).fetch_or(kMhdrPrepared);
        return kMmNoError;
    }
    if ((HeaderFlags(*header).load() & kMhdrInQueue) != 0) {
        return kMidiErrStillPlaying;
    }
    HeaderFlags(*header).fetch_and(~kMhdrPrepared);
    return kMmNoError;
}

MmResult CVirtualMidi::InPrepareHeader(MidiInHandle handle, MidiHeader* header, uint32_t size) {
    const std::lock_guard<std::mutex> lock(m_mutex);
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
    HeaderFlags(*header).store((flags & ~kMhdrDone) | kMhdrInQueue);
    in->queue.push_back(header);
    return kMmNoError;
}

// ---- output services ----

uint32_t CVirtualMidi::OutGetNumDevs() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return VisibleCount(m_outPorts);
}

MmResult CVirtualMidi::OutGetDevCaps(uint32_t deviceId, MidiOutCaps* caps) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return PortCaps(VirtualOp::OutGetDevCaps, m_outPorts, deviceId,
                    caps == nullptr ? nullptr : &caps->szPname);
}

MmResult CVirtualMidi::OutOpen(MidiOutHandle* handle, uint32_t deviceId) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const MmResult failed = Enter(VirtualOp::OutOpen)) {
        return failed;
    }
    if (handle == nullptr) {
        return kMmInvalParam;
    }
    const int port = VisiblePort(m_outPorts, deviceId);
    if (port < 0) {
        return kMmBadDeviceId;
    }
    Port& device = m_outPorts[static_cast<size_t>(port)];
    if (device.openHandle != 0) {
        return kMmAllocated;
    }
    const uintptr_t token = m_nextToken++;
    OutHandle out;
    out.port = port;
    m_outHandles.emplace(token, out);
    device.openHandle = token;
    *handle = AsOut(token);
    return kMmNoError;
}

MmResult CVirtualMidi::OutPrepareHeader(MidiOutHandle handle, MidiHeader* header, uint32_t size) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return MarkPrepared(VirtualOp::OutPrepareHeader, FindOut(handle) != nullptr, header, size,
                        true);
}

MmResult CVirtualMidi::OutUnprepareHeader(MidiOutHandle handle, MidiHeader* header, uint32_t size) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return MarkPrepared(VirtualOp::OutUnprepareHeader, FindOut(handle) != nullptr, header, size,
                        false);
}

MmResult CVirtualMidi::OutLongMsg(MidiOutHandle handle, MidiHeader* header, uint32_t size) {
    Lock lock(m_mutex);
    if (const MmResult failed = Enter(VirtualOp::OutLongMsg)) {
        return failed;
    }
    OutHandle* out = FindOut(handle);
    if (out == nullptr) {
        return kMmInvalHandle;
    }
    if (out->gone) {
        return kMmNoDriver;
    }
    if (!HeaderSizeOk(header, size)) {
        return kMmInvalParam;
    }
    const uint32_t flags = HeaderFlags(*header).load(std::memory_order_acquire);
    if ((flags & kMhdrPrepared) == 0) {
        return kMidiErrUnprepared;
    }
    if ((flags & kMhdrInQueue) != 0) {
        return kMidiErrStillPlaying;
    }
    HeaderFlags(*header).store((flags & ~kMhdrDone) | kMhdrInQueue);
    out->inFlight = header;
    const uint64_t seq = ++out->flightSeq;
    const Port& port = m_outPorts[static_cast<size_t>(out->port)];
    IPeer* const peer = port.peerFailed ? nullptr : port.peer;
    const int outPort = out->port;
    const int answerInPort = port.answerInPort;
    const ByteObserver observer = m_sendObserver;
    const uint32_t byteTimeUs = m_outByteTimeUs;
    const std::vector<uint8_t> message(reinterpret_cast<const uint8_t*>(header->lpData),
                                       reinterpret_cast<const uint8_t*>(header->lpData) +
                                           header->dwBufferLength);
    lock.unlock();

    if (observer) {
        observer(message.data(), message.size());
    }
    if (peer != nullptr) {
        std::vector<PeerAction> actions;
        if (!peer->OnMessage(message.data(), message.size(), m_scheduler.NowMs(), actions)) {
            const std::lock_guard<std::mutex> failed(m_mutex);
            m_outPorts[static_cast<size_t>(outPort)].peerFailed = true;
        }
        CarryOut(peer, answerInPort, actions);
    }
    const auto token = reinterpret_cast<uintptr_t>(handle);
    const uint64_t wireMs = (static_cast<uint64_t>(byteTimeUs) * message.size() + 999) / 1000;
    if (wireMs == 0) {
        CompleteOut(token, seq);
    } else {
        ScheduleAction(static_cast<uint32_t>(std::min<uint64_t>(wireMs, UINT32_MAX)),
                       [token, seq](CVirtualMidi& midi) { midi.CompleteOut(token, seq); });
    }
    return kMmNoError;
}

MmResult CVirtualMidi::OutReset(MidiOutHandle handle) {
    uintptr_t token = 0;
    uint64_t seq = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (const MmResult failed = Enter(VirtualOp::OutReset)) {
            return failed;
        }
        OutHandle* out = FindOut(handle);
        if (out == nullptr) {
            return kMmInvalHandle;
        }
        if (out->gone) {
            return kMmNoDriver;
        }
        token = reinterpret_cast<uintptr_t>(handle);
        seq = out->flightSeq;
    }
    CompleteOut(token, seq); // a message still leaving is cut short and given back
    return kMmNoError;
}

MmResult CVirtualMidi::OutClose(MidiOutHandle handle) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const MmResult failed = Enter(VirtualOp::OutClose)) {
        return failed;
    }
    OutHandle* out = FindOut(handle);
    if (out == nullptr) {
        return kMmInvalHandle;
    }
    if (out->inFlight != nullptr) {
        return kMidiErrStillPlaying;
    }
    if (!out->gone) {
        m_outPorts[static_cast<size_t>(out->port)].openHandle = 0;
    }
    m_outHandles.erase(reinterpret_cast<uintptr_t>(handle));
    return kMmNoError;
}

uint32_t CVirtualMidi::TimeGetTime() {
    return m_scheduler.NowMs();
}

bool CVirtualMidi::CallbackMayAddBuffer() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_callbackMayAddBuffer;
}

// ---- helpers ----

MmResult CVirtualMidi::Enter(VirtualOp op) {
    m_callLog.push_back(op);
    Failure& failure = m_failures[static_cast<size_t>(op)];
    if (failure.remaining == 0) {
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

CVirtualMidi::InHandle* CVirtualMidi::FindIn(MidiInHandle handle) {
    auto it = m_inHandles.find(reinterpret_cast<uintptr_t>(handle));
    return it == m_inHandles.end() ? nullptr : &it->second;
}

CVirtualMidi::OutHandle* CVirtualMidi::FindOut(MidiOutHandle handle) {
    auto it = m_outHandles.find(reinterpret_cast<uintptr_t>(handle));
    return it == m_outHandles.end() ? nullptr : &it->second;
}

void CVirtualMidi::WaitForCallbacks(Lock& lock, uintptr_t token) {
    // A reset or close waits for callbacks running on the driver's thread, so that no header
    // reaches the program after the call returned. Not inside a callback: that would hang.
    if (t_callbackDepth > 0) {
        return;
    }
    m_callbacksDone.wait(lock, [&] {
        auto it = m_inHandles.find(token);
        return it == m_inHandles.end() || it->second.activeCallbacks == 0;
    });
}

void CVirtualMidi::CompleteOut(uintptr_t token, uint64_t seq) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_outHandles.find(token);
    if (it == m_outHandles.end() || it->second.inFlight == nullptr || it->second.flightSeq != seq) {
        return;
    }
    MidiHeader* header = it->second.inFlight;
    HeaderFlags(*header).fetch_and(~kMhdrInQueue);
    HeaderFlags(*header).fetch_or(kMhdrDone, std::memory_order_release);
    it->second.inFlight = nullptr;
}

void CVirtualMidi::ScheduleAction(uint32_t delayMs, std::function<void(CVirtualMidi&)> action) {
    std::weak_ptr<Life> weak = m_life;
    m_scheduler.Schedule(delayMs, [weak, action = std::move(action)] {
        const std::shared_ptr<Life> life = weak.lock();
        if (!life) {
            return;
        }
        const std::lock_guard<std::recursive_mutex> guard(life->mutex);
        if (life->self != nullptr) {
            action(*life->self);
        }
    });
}

bool CVirtualMidi::HeaderSizeOk(const MidiHeader* header, uint32_t size) {
    return header != nullptr && size == kMidiHeaderSize && header->lpData != nullptr;
}

} // namespace qvz
