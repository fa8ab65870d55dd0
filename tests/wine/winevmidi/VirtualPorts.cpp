// The driver's ports as a whole: what both directions share, the deliveries that come due,
// plugging, and the dump. Input is in VirtualPortsIn.cpp, output in VirtualPortsOut.cpp.
#include "tests/wine/winevmidi/VirtualPorts.h"

#include "tests/wine/winevmidi/DriverHabits.h"
#include "tests/wine/winevmidi/PortsSupport.h"

#include <cstdio>

namespace qvz::vmidi {

// The fields follow the order of Direction. Common, Open, Find and Current take one of these two
// tables, so a single routine serves both directions.
const VirtualPorts::Direction VirtualPorts::kIn = {
    true, kMidmGetNumDevs, kMidmOpen, kMidmClose, kMidmPrepare, kMidmUnprepare, kMimOpen, "in"};
const VirtualPorts::Direction VirtualPorts::kOut = {
    false, kModmGetNumDevs, kModmOpen, kModmClose, kModmPrepare, kModmUnprepare, kMomOpen, "out"};

VirtualPorts::VirtualPorts(IPeer& peer, PortSetup setup) : m_peer(peer), m_setup(setup) {}

// What the peer wants from the start is scheduled like any later action; nothing is delivered
// until RunDue.
void VirtualPorts::Start(uint64_t nowMs, Effects& fx) {
    std::vector<PeerAction> actions;
    m_peer.OnStart(nowMs, actions);
    CarryOut(actions, nowMs, fx);
}

// Each direction has the single device 0, which disappears while unplugged. The name is written
// only on success.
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

// ---- what both directions share ----

VirtualPorts::PortState* VirtualPorts::Common(const Direction& d, uint32_t deviceId,
                                              uint32_t message, uintptr_t user, uintptr_t param1,
                                              uintptr_t param2, uint64_t nowMs, Effects& fx,
                                              MmResult& result) {
    std::string name;
    auto caps = [&](uint32_t id) { return d.input ? InCaps(id, name) : OutCaps(id, name); };
    // For messages to an open port, user carries the id that Open handed out. For an open it is
    // instead the address to store that id at, so Open gets the full value and not this narrowed
    // one.
    const auto id = static_cast<uint32_t>(user);
    result = kMmNoError;
    if (message == kDrvmInit || message == kDrvmExit) {
        return nullptr;
    }
    if (message == d.getNumDevs) {
        // Here the result is a device count, not an error code: 1 while the port is present and
        // plugged in, otherwise 0.
        result = caps(0) == kMmNoError ? 1 : 0;
        return nullptr;
    }
    if (message == d.open) {
        result = caps(deviceId) != kMmNoError ? kMmBadDeviceId : Open(d, user, param1, param2, fx);
        return nullptr;
    }
    // Close is handled before the check for a gone port, so that a client can still close a port
    // whose device was unplugged.
    if (message == d.close) {
        result = d.input ? InClose(id, nowMs, fx) : OutClose(id, fx);
        return nullptr;
    }

    PortState* port = Find(d, id);
    // An id that is not in the map is an invalid handle; a port that is known but was unplugged
    // reports a missing driver.
    if (port == nullptr || port->gone) {
        result = port == nullptr ? kMmInvalHandle : kMmNoDriver;
        return nullptr;
    }
    if (message != d.prepare && message != d.unprepare) {
        return port;
    }
    auto* header = reinterpret_cast<MidiHeader*>(param1);
    // The header pointer must not be followed before this check, which refuses a null address or a
    // record that is too small.
    if (!ValidHeader(param1, param2)) {
        result = kMmInvalParam;
    } else if (message == d.prepare) {
        SetFlags(header, kMhdrPrepared, 0);
    } else if (Flags(header) & kMhdrInQueue) {
        result = kMidiErrStillPlaying;
    } else {
        SetFlags(header, 0, kMhdrPrepared);
    }
    return nullptr;
}

MmResult VirtualPorts::Open(const Direction& d, uintptr_t user, uintptr_t desc, uintptr_t flags,
                            Effects& fx) {
    if (user == 0 || desc == 0) {
        return kMmInvalParam;
    }
    // Ports that are gone do not count, so after a replug a client can open again even if it has
    // not yet closed the old handle.
    if (Current(d) != nullptr) {
        return kMmAllocated;
    }
    // Ids count up from 1 and a closed port's id is not handed out again at the next open, so a
    // stale handle does not reach the newer port.
    const uint32_t id = m_nextId++;
    PortState& port = d.input ? static_cast<PortState&>(m_in[id]) : m_out[id];
    port.target = TargetOf(*reinterpret_cast<const OpenDesc*>(desc), flags);
    *reinterpret_cast<uintptr_t*>(user) = id;
    ++(d.input ? m_counts.inOpens : m_counts.outOpens);
    fx.log.push_back(std::string(d.name) + " open");
    // The open notice is only queued; the caller posts it once the lock is released.
    fx.notices.push_back({port.target, d.openNotice, 0, 0});
    return kMmNoError;
}

VirtualPorts::PortState* VirtualPorts::Find(const Direction& d, uint32_t id) {
    if (d.input) {
        auto it = m_in.find(id);
        return it == m_in.end() ? nullptr : &it->second;
    }
    auto it = m_out.find(id);
    return it == m_out.end() ? nullptr : &it->second;
}

// Skips unplugged ports that still wait for their close. Since Open refuses a second live port,
// the first one found is the only one.
VirtualPorts::PortState* VirtualPorts::Current(const Direction& d) {
    auto current = [](auto& ports) -> PortState* {
        for (auto& [id, port] : ports) {
            if (!port.gone) {
                return &port;
            }
        }
        return nullptr;
    };
    return d.input ? current(m_in) : current(m_out);
}

// ---- deliveries ----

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
        uint64_t dueMs = nowMs + action.delayMs;
        // With habits, input is moved to the time PollTick gives; plug changes and device changes
        // keep their exact time. Without habits, a reply at 1000 with a delay of 20 is due at
        // 1020.
        if (m_setup.habits != nullptr &&
            (delivery.kind == Delivery::Kind::InBytes || delivery.kind == Delivery::Kind::Short)) {
            dueMs = m_setup.habits->PollTick(dueMs);
        }
        Schedule(dueMs, std::move(delivery), fx);
    }
}

void VirtualPorts::Schedule(uint64_t dueMs, Delivery delivery, Effects& fx) {
    // The sequence number keeps deliveries of the same millisecond in the order they were
    // scheduled: (1020, 5) runs before (1020, 6). It also keeps the keys unique, as emplace would
    // drop a second entry under an equal key.
    m_due.emplace(std::make_pair(dueMs, m_seq++), std::move(delivery));
    fx.wakeWorker = true;
}

std::optional<uint64_t> VirtualPorts::NextDueMs() const {
    // A burst in progress goes before everything in m_due, just as RunDue takes it first.
    if (!m_burst.empty()) {
        return m_burstDueMs;
    }
    if (m_due.empty()) {
        return std::nullopt;
    }
    return m_due.begin()->first.first;
}

void VirtualPorts::RunDue(uint64_t nowMs, Effects& fx) {
    // Deliveries that the ones run here schedule for now run in this same call; with habits,
    // the client is called back after each one, before the next buffer is filled.
    for (;;) {
        // A waiting notice ends the call, even one that was there on entry. The remaining
        // deliveries stay in m_burst and m_due, where NextDueMs still reports them, so the caller
        // must post the notices and call again with fresh effects.
        if (m_setup.habits != nullptr && !fx.notices.empty()) {
            break;
        }
        if (!m_burst.empty()) {
            Delivery piece = std::move(m_burst.front());
            m_burst.pop_front();
            piece.kind == Delivery::Kind::Short ? DeliverShort(piece, nowMs, fx)
                                                : DeliverPiece(piece, nowMs, fx);
            continue;
        }
        if (m_due.empty() || m_due.begin()->first.first > nowMs) {
            break;
        }
        // Taken out of the map before it is handled, because handling it may schedule further
        // deliveries into the same map.
        Delivery delivery = std::move(m_due.begin()->second);
        m_due.erase(m_due.begin());
        switch (delivery.kind) {
        case Delivery::Kind::InBytes:
            // With habits the reply is cut up into m_burst first, and the next rounds of this loop
            // hand out its parts.
            if (m_setup.habits != nullptr) {
                SplitBurst(delivery, nowMs, fx);
                break;
            }
            // A note of 0 means the peer has not asked to hear about this delivery.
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
        case Delivery::Kind::Notice:
            fx.log.push_back("in close notice, late");
            fx.notices.push_back(delivery.notice);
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
        case Delivery::Kind::InPiece:
            DeliverPiece(delivery, nowMs, fx);
            break;
        }
    }
}

// ---- plugging, closing, the dump ----

void VirtualPorts::SetPlugged(bool plugged, Effects& fx) {
    // A second unplug or replug in a row changes nothing, and so causes neither a log line nor a
    // device change.
    if (plugged == !m_unplugged) {
        return;
    }
    m_unplugged = !plugged;
    if (!plugged) {
        // The device's ports go with it; buffers the client queued are never returned.
        for (auto& [id, port] : m_in) {
            // The port stays in its map, marked as gone, so that Find still knows the id when the
            // client closes it.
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
    // Unplugged ports count as open here until the client closes them, so the dump is due only
    // when both maps are empty.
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
        // The key holds the command in its high byte and the sub-command in its low one: 0x0142
        // becomes request_01_42, which with its terminator takes 14 of the 16 characters.
        std::snprintf(name, sizeof name, "request_%02X_%02X", key >> 8, key & 0xFF);
        count(name, n);
    }
    count("buffers_returned", m_counts.buffersReturned);
    count("lost_no_buffer", m_counts.lostNoBuffer);
    count("lost_port_closed", m_counts.lostPortClosed);
    count("overwritten_while_sending", m_counts.overwrittenWhileSending);
    count("closed_with_queued_buffers", m_counts.closedWithQueuedBuffers);
    // The peer's lines follow the counts and are added unchanged, so their format is up to the
    // peer in use.
    text += m_peer.StateText();
    return text;
}

} // namespace qvz::vmidi
