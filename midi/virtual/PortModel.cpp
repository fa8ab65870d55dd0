// The port model as a whole: the ports and their device ids, what both directions share, the
// deliveries that come due, plugging, the peer's answers and the counts. Input is in
// PortModelIn.cpp, output in PortModelOut.cpp, the seed's habits in PortModelHabits.cpp.
#include "midi/virtual/PortModel.h"

#include "midi/virtual/DriverHabits.h"
#include "midi/virtual/PortRecords.h"

#include <algorithm>
#include <cstdio>

namespace qvz {

// Calls, peer answers and the passing of time become changes of port state, and whatever the
// caller must still do is left as steps in Effects. Peer answers, plug changes and timed input
// pass through Schedule into m_due, sorted by due time and then by order of scheduling. RunNext
// takes out one delivery at a time, a ready m_burst entry first, and hands it to the code for its
// kind. A Port records only the number of the handle that has it open. The handle's own record is
// in m_in or m_out and outlasts an unplug, marked gone, so the two can disagree until the client
// closes.
CPortModel::CPortModel(PortSetup setup) : m_setup(setup) {}

// The number returned is the position in m_inPorts and counts absent ports too, so it differs from
// a device id as soon as an earlier port is absent.
int CPortModel::AddInPort(const std::string& name, bool present) {
    Port port;
    port.name = name;
    port.present = present;
    m_inPorts.push_back(port);
    return static_cast<int>(m_inPorts.size()) - 1;
}

int CPortModel::AddOutPort(const std::string& name, int answerInPort, bool present) {
    Port port;
    port.name = name;
    port.present = present;
    // The number AddInPort gave for the input that carries this peer's replies; PeerAnswered
    // copies it into each delivery.
    port.answerInPort = answerInPort;
    m_outPorts.push_back(port);
    return static_cast<int>(m_outPorts.size()) - 1;
}

// ---- device lists ----

int CPortModel::VisiblePort(const std::vector<Port>& ports, uint32_t deviceId) const {
    if (!m_plugged) {
        return -1;
    }
    uint32_t seen = 0;
    for (size_t i = 0; i < ports.size(); ++i) {
        // The count moves only on present ports, because && skips seen++ for the others. With
        // ports present, absent, present, device id 1 gives index 2, and id 2 gives -1.
        if (ports[i].present && seen++ == deviceId) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

uint32_t CPortModel::VisibleCount(const std::vector<Port>& ports) const {
    if (!m_plugged) {
        return 0;
    }
    return static_cast<uint32_t>(
        std::count_if(ports.begin(), ports.end(), [](const Port& port) { return port.present; }));
}

uint32_t CPortModel::InCount() const {
    return VisibleCount(m_inPorts);
}

uint32_t CPortModel::OutCount() const {
    return VisibleCount(m_outPorts);
}

MmResult CPortModel::InName(uint32_t deviceId, std::string& name) const {
    const int port = VisiblePort(m_inPorts, deviceId);
    if (port < 0) {
        return kMmBadDeviceId;
    }
    name = m_inPorts[static_cast<size_t>(port)].name;
    return kMmNoError;
}

MmResult CPortModel::OutName(uint32_t deviceId, std::string& name) const {
    const int port = VisiblePort(m_outPorts, deviceId);
    if (port < 0) {
        return kMmBadDeviceId;
    }
    name = m_outPorts[static_cast<size_t>(port)].name;
    return kMmNoError;
}

// ---- what both directions share ----

MmResult CPortModel::Claim(std::vector<Port>& ports, uint32_t deviceId, uintptr_t& handle,
                           int& port) {
    // On a bad id, port comes back as -1 and handle is left untouched.
    port = VisiblePort(ports, deviceId);
    if (port < 0) {
        return kMmBadDeviceId;
    }
    Port& device = ports[static_cast<size_t>(port)];
    // A port has one opener at a time; a second open is refused until openHandle is 0 again.
    if (device.openHandle != 0) {
        return kMmAllocated;
    }
    // Numbers count up from 0x1000, so a number from an earlier open is not handed out again here.
    // Only the port is marked; the record in m_in or m_out is not made in this method.
    handle = m_nextHandle++;
    device.openHandle = handle;
    return kMmNoError;
}

// Prepare and unprepare alike, for either direction.
template <typename H>
MmResult CPortModel::MarkPrepared(std::map<uintptr_t, H>& handles, uintptr_t handle,
                                  MidiHeader* header, uint32_t size, bool prepared) {
    H* found = nullptr;
    // Any result but kMmNoError is nonzero and ends the call before the header is touched. A
    // handle whose device is gone gets kMmNoDriver here, for prepare and unprepare alike.
    if (const MmResult result = Live(handles, handle, found)) {
        return result;
    }
    if (!ValidHeader(header, size)) {
        return kMmInvalParam;
    }
    if (prepared) {
        SetFlags(*header, kMhdrPrepared, 0);
        return kMmNoError;
    }
    // A queued header is still reached through the model's pointer, so it must stay prepared, and
    // the client must keep it, until it leaves the queue. Preparing has no such check: doing it
    // twice just sets the flag again.
    if ((Flags(*header) & kMhdrInQueue) != 0) {
        return kMidiErrStillPlaying;
    }
    SetFlags(*header, 0, kMhdrPrepared);
    return kMmNoError;
}

MmResult CPortModel::InState(uintptr_t handle) const {
    // Live needs a map it can hand out mutable records from, so this const lookup spells out the
    // same three outcomes.
    auto it = m_in.find(handle);
    return it == m_in.end() ? kMmInvalHandle : it->second.gone ? kMmNoDriver : kMmNoError;
}

MmResult CPortModel::InPrepare(uintptr_t handle, MidiHeader* header, uint32_t size) {
    return MarkPrepared(m_in, handle, header, size, true);
}

MmResult CPortModel::InUnprepare(uintptr_t handle, MidiHeader* header, uint32_t size) {
    return MarkPrepared(m_in, handle, header, size, false);
}

MmResult CPortModel::OutPrepare(uintptr_t handle, MidiHeader* header, uint32_t size) {
    return MarkPrepared(m_out, handle, header, size, true);
}

MmResult CPortModel::OutUnprepare(uintptr_t handle, MidiHeader* header, uint32_t size) {
    return MarkPrepared(m_out, handle, header, size, false);
}

const DriverHabits* CPortModel::Habits() const {
    return m_setup.habits == nullptr ? nullptr : &m_setup.habits->Habits();
}

// Where this is true, NextLacksBuffers asks LacksToF7 about a piece instead of Lacks.
bool CPortModel::FillsToF7() const {
    return m_setup.habits != nullptr && m_setup.habits->Habits().sysExWaits;
}

void CPortModel::Log(Effects& fx, const std::string& line) const {
    if (m_setup.keepLog) {
        fx.log.push_back(line);
    }
}

void CPortModel::NoteClosed(Effects& fx) {
    // The handle maps are asked, not the ports' openHandle, so a handle whose device is gone still
    // counts as open. The handle being closed must already be erased when this runs.
    if (m_in.empty() && m_out.empty()) {
        fx.portsClosed = true;
    }
}

// ---- the device side ----

void CPortModel::NewPeer(int outPort) {
    if (outPort >= 0 && static_cast<size_t>(outPort) < m_outPorts.size()) {
        m_outPorts[static_cast<size_t>(outPort)].peerFailed = false;
    }
}

void CPortModel::PeerAnswered(int outPort, uint64_t atMs, bool ok, std::vector<PeerAction>& actions,
                              Effects& fx) {
    if (outPort < 0 || static_cast<size_t>(outPort) >= m_outPorts.size()) {
        return;
    }
    Port& port = m_outPorts[static_cast<size_t>(outPort)];
    // The failure is logged once, however often it is reported. Actions that came along with it
    // are still scheduled below.
    if (!ok && !port.peerFailed) {
        port.peerFailed = true;
        Log(fx, "peer failed; no more replies");
    }
    for (PeerAction& action : actions) {
        Delivery delivery;
        delivery.inPort = port.answerInPort;
        switch (action.kind) {
        case PeerAction::Kind::Reply:
            delivery.kind = Delivery::Kind::Input;
            delivery.bytes = std::move(action.bytes);
            // The note and the output port travel with the bytes, so that the right peer can be
            // told whether its reply was delivered or lost.
            delivery.note = action.note;
            delivery.fromOutPort = outPort;
            break;
        case PeerAction::Kind::Unplug:
        case PeerAction::Kind::Replug:
            // Both actions become one kind of delivery; the flag alone says which way the plug
            // goes.
            delivery.kind = Delivery::Kind::Plug;
            delivery.plugged = action.kind == PeerAction::Kind::Replug;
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
        // The delay counts from the moment the message left, not from now: sent at 1000 with a
        // delay of 30, it is due at 1030 even if the peer answered late. The sum is 64-bit, so it
        // does not wrap at 32 bits.
        uint64_t dueMs = atMs + action.delayMs;
        if (m_setup.habits != nullptr &&
            (delivery.kind == Delivery::Kind::Input || delivery.kind == Delivery::Kind::Short)) {
            // Only what the client receives as MIDI input is moved to a poll tick; plug and device
            // changes keep their exact time. Replies moved to the same tick still run in the order
            // of the actions.
            dueMs = m_setup.habits->PollTick(dueMs);
        }
        Schedule(dueMs, std::move(delivery), fx);
    }
}

void CPortModel::ScheduleInput(int inPort, uint64_t dueMs, std::vector<uint8_t> bytes,
                               bool longError, Effects& fx) {
    // The delivery keeps its defaults of kind Input, note 0 and fromOutPort -1, so no peer is
    // named for it. Its time is used as given, without a poll tick.
    Delivery delivery;
    delivery.inPort = inPort;
    delivery.bytes = std::move(bytes);
    delivery.longError = longError;
    Schedule(dueMs, std::move(delivery), fx);
}

void CPortModel::SchedulePlug(uint64_t dueMs, bool plugged, Effects& fx) {
    Delivery delivery;
    delivery.kind = Delivery::Kind::Plug;
    delivery.plugged = plugged;
    Schedule(dueMs, std::move(delivery), fx);
}

void CPortModel::SetPlugged(bool plugged, Effects& fx) {
    // A repeated unplug or replug leaves no log line and no device-change step.
    if (plugged == m_plugged) {
        return;
    }
    m_plugged = plugged;
    if (!plugged) {
        // The device's ports go with it.
        for (Port& port : m_inPorts) {
            // Clearing this frees the port to be opened anew after a replug, while the old handle
            // remains in its map, gone, until it is closed.
            port.openHandle = 0;
        }
        for (Port& port : m_outPorts) {
            port.openHandle = 0;
        }
        for (auto& [id, in] : m_in) {
            Lose(in);
        }
        for (auto& [id, out] : m_out) {
            Lose(out);
        }
    }
    Log(fx, plugged ? "replug" : "unplug");
    PortStep step;
    step.kind = PortStep::Kind::DeviceChange;
    fx.steps.push_back(std::move(step));
}

template <typename H>
void CPortModel::SetPresent(std::vector<Port>& ports, std::map<uintptr_t, H>& handles, int index,
                            bool present) {
    if (index < 0 || static_cast<size_t>(index) >= ports.size()) {
        return;
    }
    Port& port = ports[static_cast<size_t>(index)];
    // Presence is kept apart from m_plugged: a port made present while everything is unplugged
    // shows up only after the replug.
    port.present = present;
    if (!present && port.openHandle != 0) {
        // The handle must be looked up before openHandle is cleared. A nonzero openHandle has to
        // name a record in the map, since operator[] would otherwise create an empty one.
        Lose(handles[port.openHandle]);
        port.openHandle = 0;
    }
}

void CPortModel::SetInPortPresent(int inPort, bool present) {
    SetPresent(m_inPorts, m_in, inPort, present);
}

void CPortModel::SetOutPortPresent(int outPort, bool present) {
    SetPresent(m_outPorts, m_out, outPort, present);
}

// The queue and the deferred buffers are left as they are and no header is marked done. Clearing
// withClient keeps BuffersWithClients to inputs that still have their device.
void CPortModel::Lose(InHandle& in) {
    in.gone = true;
    in.started = false;
    in.filling = false;
    in.withClient.clear();
}

// Unlike an input's buffers, queued output headers are marked done, but no notice is left for the
// client. An OutDone already in m_due is not removed here, so FinishSend can run for a header that
// is no longer queued.
void CPortModel::Lose(OutHandle& out) {
    out.gone = true;
    for (MidiHeader* header : out.queue) { // the message is dropped with the device
        MarkDone(*header);
    }
    out.queue.clear();
}

// ---- deliveries ----

void CPortModel::Schedule(uint64_t dueMs, Delivery delivery, Effects& fx) {
    // The sequence number makes every key distinct and keeps deliveries of the same millisecond in
    // the order they were scheduled: (1030, 7) runs before (1030, 8).
    m_due.emplace(std::make_pair(dueMs, m_seq++), std::move(delivery));
    fx.wakeWorker = true;
}

std::optional<uint64_t> CPortModel::NextDueMs() const {
    if (m_due.empty()) {
        // m_burstDueMs means something only while m_burst holds an entry. With a burst at 1035 and
        // a delivery due at 1040 the answer is 1035; it may also be a moment already past.
        return m_burst.empty() ? std::nullopt : std::optional<uint64_t>(m_burstDueMs);
    }
    const uint64_t due = m_due.begin()->first.first;
    return m_burst.empty() ? due : std::min(due, m_burstDueMs);
}

// A burst goes before anything else, unless its next buffer waits for a later moment.
const CPortModel::Delivery* CPortModel::NextToRun(uint64_t nowMs) const {
    // The choice here must stay the same as in RunNext, or NextLacksBuffers would answer for a
    // different delivery from the one that runs. The pointer is good only until the burst or m_due
    // changes.
    if (!m_burst.empty() && m_burstDueMs <= nowMs) {
        return &m_burst.front();
    }
    if (!m_due.empty() && m_due.begin()->first.first <= nowMs) {
        return &m_due.begin()->second;
    }
    return nullptr;
}

// With habits this can return while more is due, so the caller carries out the notices and calls
// again. It then needs fresh Effects: if a notice is already in fx, nothing runs.
void CPortModel::RunDue(uint64_t nowMs, Effects& fx) {
    // Deliveries that the ones run here schedule for now run in this same call; with habits,
    // the client is called back after each one, before the next buffer is filled.
    while (!(m_setup.habits != nullptr && fx.HasNotices()) && RunNext(nowMs, fx)) {
    }
}

int CPortModel::NextLacksBuffers(uint64_t nowMs) const {
    const Delivery* next = NextToRun(nowMs);
    if (next == nullptr) {
        return -1;
    }
    switch (next->kind) {
    case Delivery::Kind::Input:
        // This only asks: the delivery stays where it is, and the note and peer are left out
        // because nothing is reported.
        return Lacks(
            {next->inPort, next->bytes.data(), next->bytes.size(), false, 0, -1, m_setup.rawInput},
            nowMs);
    case Delivery::Kind::Piece: // its bytes go into the buffers as they are
        if (FillsToF7()) {
            return LacksToF7(*next, nowMs);
        }
        return Lacks({next->inPort, next->bytes.data(), next->bytes.size(), false, 0, -1, true},
                     nowMs);
    // The other kinds put no bytes into a client buffer.
    default:
        return -1;
    }
}

bool CPortModel::RunNext(uint64_t nowMs, Effects& fx) {
    if (!m_burst.empty() && m_burstDueMs <= nowMs) {
        // The entry leaves the burst before it is delivered, because delivering may change the
        // burst, for instance when a piece has to wait for a buffer.
        Delivery piece = std::move(m_burst.front());
        m_burst.pop_front();
        // Everything in a burst that is not a Short is treated as a Piece.
        piece.kind == Delivery::Kind::Short ? DeliverShort(piece, nowMs, fx)
                                            : DeliverPiece(piece, nowMs, fx);
        return true;
    }
    if (m_due.empty() || m_due.begin()->first.first > nowMs) {
        return false;
    }
    {
        // Taken out before it runs: handling it may schedule more, and a new entry could become
        // the first, so erasing begin() afterwards could remove the wrong one.
        Delivery delivery = std::move(m_due.begin()->second);
        m_due.erase(m_due.begin());
        switch (delivery.kind) {
        case Delivery::Kind::Input:
            // The arrival only points at the delivery's bytes, which live until the end of this
            // block. rawInput is read now, so a change of the setup also reaches input scheduled
            // earlier.
            Arrive({delivery.inPort, delivery.bytes.data(), delivery.bytes.size(),
                    delivery.longError, delivery.note, delivery.fromOutPort, m_setup.rawInput},
                   nowMs, fx);
            break;
        case Delivery::Kind::Piece:
            DeliverPiece(delivery, nowMs, fx);
            break;
        case Delivery::Kind::Short:
            DeliverShort(delivery, nowMs, fx);
            break;
        case Delivery::Kind::OutDone:
            FinishSend(delivery, nowMs, fx);
            break;
        case Delivery::Kind::Plug:
            SetPlugged(delivery.plugged, fx);
            break;
        case Delivery::Kind::DeviceChange: {
            Log(fx, "device change");
            PortStep step;
            step.kind = PortStep::Kind::DeviceChange;
            fx.steps.push_back(std::move(step));
            break;
        }
        case Delivery::Kind::Notice: {
            Log(fx, "in close notice, late");
            PortStep step;
            // PortStep is a Notice by default. The notice carries its own copy of the client's
            // target, so it can be given after the handle has been closed.
            step.notice = delivery.notice;
            fx.steps.push_back(std::move(step));
            break;
        }
        }
    }
    // True says that something was taken off, not that its bytes found a buffer.
    return true;
}

// ---- observation ----

std::string CPortModel::CountsText() const {
    std::string text;
    auto count = [&](const std::string& name, uint32_t value) {
        text += "count " + name + " " + std::to_string(value) + "\n";
    };
    count("in_opens", m_counts.inOpens);
    count("out_opens", m_counts.outOpens);
    count("messages", m_counts.messages);
    // Only requests that were seen get a line, in ascending order of the key, while the fixed
    // counts appear even at 0.
    for (const auto& [key, n] : m_counts.requests) {
        char name[16];
        // The high byte is the command and the low byte the sub-command: key 0x0142 gives
        // request_01_42. That is 13 characters and the terminator, within the 16.
        std::snprintf(name, sizeof name, "request_%02X_%02X", key >> 8, key & 0xFF);
        count(name, n);
    }
    count("buffers_returned", m_counts.buffersReturned);
    count("lost_no_buffer", m_counts.lostNoBuffer);
    count("lost_port_closed", m_counts.lostPortClosed);
    count("overwritten_while_sending", m_counts.overwrittenWhileSending);
    count("closed_with_queued_buffers", m_counts.closedWithQueuedBuffers);
    count("callback_add_violations", m_counts.callbackAddViolations);
    count("sends_blocked", m_counts.sendsBlocked);
    count("sent_in_pieces", m_counts.sentInPieces);
    count("sysex_waits", m_counts.sysExWaits);
    return text;
}

bool CPortModel::InPortOpen(int inPort) const {
    // Any number is accepted, -1 included. After an unplug the port is not open, even though its
    // old handle may still wait for its close.
    return inPort >= 0 && static_cast<size_t>(inPort) < m_inPorts.size() &&
           m_inPorts[static_cast<size_t>(inPort)].openHandle != 0;
}

bool CPortModel::OutPortOpen(int outPort) const {
    return outPort >= 0 && static_cast<size_t>(outPort) < m_outPorts.size() &&
           m_outPorts[static_cast<size_t>(outPort)].openHandle != 0;
}

size_t CPortModel::QueuedBuffers(int inPort) const {
    if (!InPortOpen(inPort)) {
        return 0;
    }
    auto it = m_in.find(m_inPorts[static_cast<size_t>(inPort)].openHandle);
    // Buffers given back but deferred to a later instant count as well: 2 queued and 1 deferred
    // make 3.
    return it == m_in.end() ? 0 : it->second.queue.size() + it->second.deferred.size();
}

size_t CPortModel::BuffersWithClients() const {
    size_t count = 0;
    for (const auto& [id, in] : m_in) {
        count += in.withClient.size();
    }
    return count;
}

} // namespace qvz
