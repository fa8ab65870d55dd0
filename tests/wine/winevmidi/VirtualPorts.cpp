#include "tests/wine/winevmidi/VirtualPorts.h"

#include "tests/wine/winevmidi/DriverMessages.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace qvz::vmidi {

namespace {

uint32_t Flags(MidiHeader* header) {
    return HeaderFlags(*header).load();
}
void SetFlags(MidiHeader* header, uint32_t set, uint32_t clear) {
    auto flags = HeaderFlags(*header);
    flags.store((flags.load() | set) & ~clear);
}

// A header the client passed: present and as large as the platform's record.
bool ValidHeader(uintptr_t header, uintptr_t size) {
    return header != 0 && size >= sizeof(MidiHeader);
}

std::string Preview(const std::vector<uint8_t>& bytes) {
    std::string text = std::to_string(bytes.size()) + " bytes";
    const size_t shown = std::min<size_t>(bytes.size(), 12);
    for (size_t i = 0; i < shown; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
        text += hex;
    }
    if (shown < bytes.size()) {
        text += " ...";
    }
    return text;
}

CallbackTarget TargetOf(const OpenDesc& desc, uintptr_t flags) {
    return CallbackTarget{desc.dwCallback, CallbackKindOf(static_cast<uint32_t>(flags)), desc.hMidi,
                          desc.dwInstance};
}

} // namespace

VirtualPorts::VirtualPorts(IPeer& peer, PortSetup setup) : m_peer(peer), m_setup(setup) {}

void VirtualPorts::Start(uint64_t nowMs, Effects& fx) {
    std::vector<PeerAction> actions;
    m_peer.OnStart(nowMs, actions);
    CarryOut(actions, nowMs, fx);
}

VirtualPorts::InPort* VirtualPorts::CurrentIn() {
    for (auto& [id, port] : m_in) {
        if (!port.gone) {
            return &port;
        }
    }
    return nullptr;
}

VirtualPorts::OutPort* VirtualPorts::CurrentOut() {
    for (auto& [id, port] : m_out) {
        if (!port.gone) {
            return &port;
        }
    }
    return nullptr;
}

MmResult VirtualPorts::InCaps(uint32_t deviceId, std::string& name) const {
    if (deviceId != 0 || !m_setup.inPresent || m_unplugged) {
        return kMmBadDeviceId;
    }
    name = kInName;
    return kMmNoError;
}

MmResult VirtualPorts::OutCaps(uint32_t deviceId, std::string& name) const {
    if (deviceId != 0 || !m_setup.outPresent || m_unplugged) {
        return kMmBadDeviceId;
    }
    name = kOutName;
    return kMmNoError;
}

MmResult VirtualPorts::InMessage(uint32_t deviceId, uint32_t message, uintptr_t user,
                                 uintptr_t param1, uintptr_t param2, uint64_t nowMs, Effects& fx) {
    std::string name;
    switch (message) {
    case kDrvmInit:
    case kDrvmExit:
        return kMmNoError;
    case kMidmGetNumDevs:
        return InCaps(0, name) == kMmNoError ? 1 : 0;
    case kMidmOpen:
        if (InCaps(deviceId, name) != kMmNoError) {
            return kMmBadDeviceId;
        }
        return InOpen(user, param1, param2, fx);
    case kMidmClose:
        return InClose(static_cast<uint32_t>(user), fx);
    default:
        break;
    }

    auto it = m_in.find(static_cast<uint32_t>(user));
    if (it == m_in.end()) {
        return kMmInvalHandle;
    }
    InPort& port = it->second;
    if (port.gone) {
        return kMmNoDriver;
    }
    auto* header = reinterpret_cast<MidiHeader*>(param1);
    switch (message) {
    case kMidmPrepare:
        if (!ValidHeader(param1, param2)) {
            return kMmInvalParam;
        }
        SetFlags(header, kMhdrPrepared, 0);
        return kMmNoError;
    case kMidmUnprepare:
        if (!ValidHeader(param1, param2)) {
            return kMmInvalParam;
        }
        if (Flags(header) & kMhdrInQueue) {
            return kMidiErrStillPlaying;
        }
        SetFlags(header, 0, kMhdrPrepared);
        return kMmNoError;
    case kMidmAddBuffer:
        if (!ValidHeader(param1, param2)) {
            return kMmInvalParam;
        }
        return InAddBuffer(port, header);
    case kMidmStart:
        if (!port.started) {
            port.started = true;
            port.startMs = nowMs;
        }
        fx.log.push_back("in start");
        return kMmNoError;
    case kMidmStop:
        // Every delivery fills whole buffers, so no partly filled one is left to return.
        port.started = false;
        fx.log.push_back("in stop");
        return kMmNoError;
    case kMidmReset:
        return InReset(port, fx);
    default:
        return kMmNotSupported;
    }
}

MmResult VirtualPorts::InOpen(uintptr_t user, uintptr_t desc, uintptr_t flags, Effects& fx) {
    if (user == 0 || desc == 0) {
        return kMmInvalParam;
    }
    if (CurrentIn() != nullptr) {
        return kMmAllocated;
    }
    const uint32_t id = m_nextId++;
    InPort& port = m_in[id];
    port.target = TargetOf(*reinterpret_cast<const OpenDesc*>(desc), flags);
    *reinterpret_cast<uintptr_t*>(user) = id;
    ++m_counts.inOpens;
    fx.log.push_back("in open");
    fx.notices.push_back({port.target, kMimOpen, 0, 0});
    return kMmNoError;
}

MmResult VirtualPorts::InClose(uint32_t id, Effects& fx) {
    auto it = m_in.find(id);
    if (it == m_in.end()) {
        return kMmInvalHandle;
    }
    const CallbackTarget target = it->second.target;
    const size_t queued = it->second.gone ? 0 : it->second.queue.size();
    // The client's handle is gone after this call whatever it returns, so the port is released
    // in every case; the queued buffers are not touched again.
    m_in.erase(it);
    if (queued > 0) {
        ++m_counts.closedWithQueuedBuffers;
        fx.log.push_back("in close with " + std::to_string(queued) + " buffers queued");
        NoteClosed(fx);
        return kMidiErrStillPlaying;
    }
    fx.log.push_back("in close");
    fx.notices.push_back({target, kMimClose, 0, 0});
    NoteClosed(fx);
    return kMmNoError;
}

MmResult VirtualPorts::InAddBuffer(InPort& port, MidiHeader* header) {
    const uint32_t flags = Flags(header);
    if (!(flags & kMhdrPrepared)) {
        return kMidiErrUnprepared;
    }
    if (flags & kMhdrInQueue) {
        return kMidiErrStillPlaying;
    }
    if (header->lpData == nullptr || header->dwBufferLength == 0) {
        return kMmInvalParam;
    }
    header->dwBytesRecorded = 0;
    SetFlags(header, kMhdrInQueue, kMhdrDone);
    port.queue.push_back(header);
    return kMmNoError;
}

MmResult VirtualPorts::InReset(InPort& port, Effects& fx) {
    port.started = false;
    fx.log.push_back("in reset, " + std::to_string(port.queue.size()) + " buffers back");
    for (MidiHeader* header : port.queue) {
        header->dwBytesRecorded = 0;
        SetFlags(header, kMhdrDone, kMhdrInQueue);
        fx.notices.push_back({port.target, kMimLongData, reinterpret_cast<uintptr_t>(header), 0});
    }
    port.queue.clear();
    return kMmNoError;
}

MmResult VirtualPorts::OutMessage(uint32_t deviceId, uint32_t message, uintptr_t user,
                                  uintptr_t param1, uintptr_t param2, uint64_t nowMs, Effects& fx) {
    std::string name;
    switch (message) {
    case kDrvmInit:
    case kDrvmExit:
        return kMmNoError;
    case kModmGetNumDevs:
        return OutCaps(0, name) == kMmNoError ? 1 : 0;
    case kModmOpen:
        if (OutCaps(deviceId, name) != kMmNoError) {
            return kMmBadDeviceId;
        }
        return OutOpen(user, param1, param2, fx);
    case kModmClose:
        return OutClose(static_cast<uint32_t>(user), fx);
    default:
        break;
    }

    const uint32_t id = static_cast<uint32_t>(user);
    auto it = m_out.find(id);
    if (it == m_out.end()) {
        return kMmInvalHandle;
    }
    OutPort& port = it->second;
    if (port.gone) {
        return kMmNoDriver;
    }
    auto* header = reinterpret_cast<MidiHeader*>(param1);
    switch (message) {
    case kModmPrepare:
        if (!ValidHeader(param1, param2)) {
            return kMmInvalParam;
        }
        SetFlags(header, kMhdrPrepared, 0);
        return kMmNoError;
    case kModmUnprepare:
        if (!ValidHeader(param1, param2)) {
            return kMmInvalParam;
        }
        if (Flags(header) & kMhdrInQueue) {
            return kMidiErrStillPlaying;
        }
        SetFlags(header, 0, kMhdrPrepared);
        return kMmNoError;
    case kModmData:
        return kMmNoError; // short messages mean nothing to the instrument
    case kModmLongData:
        if (!ValidHeader(param1, param2)) {
            return kMmInvalParam;
        }
        return OutLongData(id, port, header, nowMs, fx);
    case kModmReset:
        return OutReset(port, fx);
    default:
        return kMmNotSupported;
    }
}

MmResult VirtualPorts::OutOpen(uintptr_t user, uintptr_t desc, uintptr_t flags, Effects& fx) {
    if (user == 0 || desc == 0) {
        return kMmInvalParam;
    }
    if (CurrentOut() != nullptr) {
        return kMmAllocated;
    }
    const uint32_t id = m_nextId++;
    OutPort& port = m_out[id];
    port.target = TargetOf(*reinterpret_cast<const OpenDesc*>(desc), flags);
    *reinterpret_cast<uintptr_t*>(user) = id;
    ++m_counts.outOpens;
    fx.log.push_back("out open");
    fx.notices.push_back({port.target, kMomOpen, 0, 0});
    return kMmNoError;
}

MmResult VirtualPorts::OutClose(uint32_t id, Effects& fx) {
    auto it = m_out.find(id);
    if (it == m_out.end()) {
        return kMmInvalHandle;
    }
    if (!it->second.gone && !it->second.queue.empty()) {
        return kMidiErrStillPlaying; // the client must reset first
    }
    const CallbackTarget target = it->second.target;
    m_out.erase(it);
    fx.log.push_back("out close");
    fx.notices.push_back({target, kMomClose, 0, 0});
    NoteClosed(fx);
    return kMmNoError;
}

MmResult VirtualPorts::OutLongData(uint32_t id, OutPort& port, MidiHeader* header, uint64_t nowMs,
                                   Effects& fx) {
    const uint32_t flags = Flags(header);
    if (!(flags & kMhdrPrepared)) {
        return kMidiErrUnprepared;
    }
    if (flags & kMhdrInQueue) {
        return kMidiErrStillPlaying;
    }
    const uint32_t length = header->dwBufferLength;
    if (header->lpData == nullptr || length == 0 || length > kMaxMessageBytes) {
        return kMmInvalParam;
    }
    Delivery done;
    done.kind = Delivery::Kind::OutDone;
    done.bytes.assign(header->lpData, header->lpData + length);
    done.header = header;
    done.portId = id;
    SetFlags(header, kMhdrInQueue, kMhdrDone);
    port.queue.push_back(header);
    if (m_setup.sendMicrosPerByte == 0) {
        FinishSend(done, nowMs, fx);
        return kMmNoError;
    }
    const uint64_t sendMs = (uint64_t{length} * m_setup.sendMicrosPerByte + 999) / 1000;
    m_outBusyUntilMs = std::max(m_outBusyUntilMs, nowMs) + sendMs;
    Schedule(m_outBusyUntilMs, std::move(done), fx);
    return kMmNoError;
}

MmResult VirtualPorts::OutReset(OutPort& port, Effects& fx) {
    // Messages not yet gone out are given back unsent.
    for (MidiHeader* header : port.queue) {
        SetFlags(header, kMhdrDone, kMhdrInQueue);
        fx.notices.push_back({port.target, kMomDone, reinterpret_cast<uintptr_t>(header), 0});
    }
    fx.log.push_back("out reset, " + std::to_string(port.queue.size()) + " unsent");
    port.queue.clear();
    return kMmNoError;
}

void VirtualPorts::FinishSend(const Delivery& done, uint64_t nowMs, Effects& fx) {
    auto it = m_out.find(done.portId);
    if (it == m_out.end() || it->second.gone) {
        return;
    }
    OutPort& port = it->second;
    auto pos = std::find(port.queue.begin(), port.queue.end(), done.header);
    if (pos == port.queue.end()) {
        return; // reset before it went out
    }
    port.queue.erase(pos);
    // The wire carries what the buffer holds while it is being sent.
    std::vector<uint8_t> sent = done.bytes;
    if (done.header->lpData != nullptr &&
        std::memcmp(done.header->lpData, sent.data(), sent.size()) != 0) {
        ++m_counts.overwrittenWhileSending;
        fx.log.push_back("output buffer changed before it was done");
        std::memcpy(sent.data(), done.header->lpData, sent.size());
    }
    SetFlags(done.header, kMhdrDone, kMhdrInQueue);
    fx.notices.push_back({port.target, kMomDone, reinterpret_cast<uintptr_t>(done.header), 0});
    Transmit(sent, nowMs, fx);
}

void VirtualPorts::Transmit(const std::vector<uint8_t>& bytes, uint64_t nowMs, Effects& fx) {
    fx.log.push_back("send " + Preview(bytes));
    if (m_unplugged || m_peerFailed) {
        return;
    }
    ++m_counts.messages;
    if (bytes.size() >= 8 && bytes[0] == 0xF0) {
        ++m_counts.requests[static_cast<uint16_t>(bytes[5] << 8 | bytes[6])];
    }
    std::vector<PeerAction> actions;
    if (!m_peer.OnMessage(bytes.data(), bytes.size(), nowMs, actions)) {
        m_peerFailed = true;
        fx.log.push_back("peer failed; no more replies");
    }
    CarryOut(actions, nowMs, fx);
}

void VirtualPorts::CarryOut(std::vector<PeerAction>& actions, uint64_t nowMs, Effects& fx) {
    for (PeerAction& action : actions) {
        Delivery delivery;
        switch (action.kind) {
        case PeerAction::Kind::Reply:
            delivery.kind = Delivery::Kind::InBytes;
            delivery.bytes = std::move(action.bytes);
            delivery.note = action.note;
            break;
        case PeerAction::Kind::Unplug:
            delivery.kind = Delivery::Kind::Unplug;
            break;
        case PeerAction::Kind::Replug:
            delivery.kind = Delivery::Kind::Replug;
            break;
        case PeerAction::Kind::ShortMessage:
            delivery.kind = Delivery::Kind::Short;
            delivery.message = action.shortKind == PeerAction::ShortKind::Error      ? kMimError
                               : action.shortKind == PeerAction::ShortKind::MoreData ? kMimMoreData
                                                                                     : kMimData;
            delivery.shortMessage = action.shortMessage;
            break;
        case PeerAction::Kind::DeviceChange:
            delivery.kind = Delivery::Kind::DeviceChange;
            break;
        }
        Schedule(nowMs + action.delayMs, std::move(delivery), fx);
    }
}

void VirtualPorts::Schedule(uint64_t dueMs, Delivery delivery, Effects& fx) {
    m_due.emplace(std::make_pair(dueMs, m_seq++), std::move(delivery));
    fx.wakeWorker = true;
}

std::optional<uint64_t> VirtualPorts::NextDueMs() const {
    if (m_due.empty()) {
        return std::nullopt;
    }
    return m_due.begin()->first.first;
}

void VirtualPorts::RunDue(uint64_t nowMs, Effects& fx) {
    // Deliveries that the ones run here schedule for now run in this same call.
    while (!m_due.empty() && m_due.begin()->first.first <= nowMs) {
        Delivery delivery = std::move(m_due.begin()->second);
        m_due.erase(m_due.begin());
        switch (delivery.kind) {
        case Delivery::Kind::InBytes:
            if (delivery.note != 0) {
                m_peer.OnDelivered(delivery.note, nowMs);
            }
            DeliverInput(delivery.bytes, nowMs, fx);
            break;
        case Delivery::Kind::Short:
            DeliverShort(delivery, nowMs, fx);
            break;
        case Delivery::Kind::DeviceChange:
            fx.log.push_back("device change");
            fx.deviceChange = true;
            break;
        case Delivery::Kind::OutDone:
            FinishSend(delivery, nowMs, fx);
            break;
        case Delivery::Kind::Unplug:
            SetPlugged(false, fx);
            break;
        case Delivery::Kind::Replug:
            SetPlugged(true, fx);
            break;
        }
    }
}

void VirtualPorts::DeliverInput(const std::vector<uint8_t>& bytes, uint64_t nowMs, Effects& fx) {
    InPort* port = CurrentIn();
    if (port == nullptr || !port->started) {
        ++m_counts.lostPortClosed;
        fx.log.push_back("reply lost, input not open and started: " + Preview(bytes));
        return;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        if (port->queue.empty()) {
            // A real port has nowhere to put SysEx when the client queued no buffer.
            ++m_counts.lostNoBuffer;
            fx.log.push_back(
                "reply lost, no buffer queued: " + std::to_string(bytes.size() - done) + " bytes");
            return;
        }
        MidiHeader* header = port->queue.front();
        port->queue.pop_front();
        const size_t n = std::min<size_t>(bytes.size() - done, header->dwBufferLength);
        std::memcpy(header->lpData, bytes.data() + done, n);
        header->dwBytesRecorded = static_cast<uint32_t>(n);
        done += n;
        SetFlags(header, kMhdrDone, kMhdrInQueue);
        ++m_counts.buffersReturned;
        fx.notices.push_back({port->target, kMimLongData, reinterpret_cast<uintptr_t>(header),
                              static_cast<uintptr_t>(nowMs - port->startMs)});
    }
    fx.log.push_back("reply " + Preview(bytes));
}

void VirtualPorts::DeliverShort(const Delivery& delivery, uint64_t nowMs, Effects& fx) {
    InPort* port = CurrentIn();
    if (port == nullptr || !port->started) {
        fx.log.push_back("short message lost, input not open and started");
        return;
    }
    fx.notices.push_back({port->target, delivery.message, delivery.shortMessage,
                          static_cast<uintptr_t>(nowMs - port->startMs)});
    fx.log.push_back("short message");
}

void VirtualPorts::SetPlugged(bool plugged, Effects& fx) {
    if (plugged == !m_unplugged) {
        return;
    }
    m_unplugged = !plugged;
    if (!plugged) {
        // The device's ports go with it; buffers the client queued are never returned.
        for (auto& [id, port] : m_in) {
            port.gone = true;
            port.queue.clear();
        }
        for (auto& [id, port] : m_out) {
            port.gone = true;
            port.queue.clear();
        }
    }
    fx.log.push_back(plugged ? "replug" : "unplug");
    fx.deviceChange = true;
}

void VirtualPorts::NoteClosed(Effects& fx) {
    if (m_in.empty() && m_out.empty()) {
        fx.portsClosed = true;
    }
}

std::string VirtualPorts::DumpText() {
    std::string text;
    auto count = [&](const std::string& name, uint32_t value) {
        text += "count " + name + " " + std::to_string(value) + "\n";
    };
    count("in_opens", m_counts.inOpens);
    count("out_opens", m_counts.outOpens);
    count("messages", m_counts.messages);
    for (const auto& [key, n] : m_counts.requests) {
        char name[16];
        std::snprintf(name, sizeof name, "request_%02X_%02X", key >> 8, key & 0xFF);
        count(name, n);
    }
    count("buffers_returned", m_counts.buffersReturned);
    count("lost_no_buffer", m_counts.lostNoBuffer);
    count("lost_port_closed", m_counts.lostPortClosed);
    count("overwritten_while_sending", m_counts.overwrittenWhileSending);
    count("closed_with_queued_buffers", m_counts.closedWithQueuedBuffers);
    text += m_peer.StateText();
    return text;
}

} // namespace qvz::vmidi
