// The output port of the driver: the client's messages, and each message on its way out to
// the peer.
#include "tests/wine/winevmidi/VirtualPorts.h"

#include "tests/wine/winevmidi/PortsSupport.h"

#include <cstring>

namespace qvz::vmidi {

// Works like InMessage: Common goes first, and only messages for an open output port that it
// leaves over are handled here.
MmResult VirtualPorts::OutMessage(uint32_t deviceId, uint32_t message, uintptr_t user,
                                  uintptr_t param1, uintptr_t param2, uint64_t nowMs, Effects& fx) {
    MmResult result = kMmNoError;
    PortState* found = Common(kOut, deviceId, message, user, param1, param2, nowMs, fx, result);
    if (found == nullptr) {
        return result;
    }
    OutPort& port = static_cast<OutPort&>(*found);
    switch (message) {
    case kModmData:
        return kMmNoError; // short messages mean nothing to the instrument
    case kModmLongData:
        if (!ValidHeader(param1, param2)) {
            return kMmInvalParam;
        }
        // The id in user is passed along with the port, because a delayed send must find the port
        // again by id when it completes.
        return OutLongData(static_cast<uint32_t>(user), port, reinterpret_cast<MidiHeader*>(param1),
                           nowMs, fx);
    case kModmReset:
        return OutReset(port, fx);
    default:
        return kMmNotSupported;
    }
}

// Unlike InClose, a refused close leaves the port in place, so the client can reset and close
// again. A port marked gone closes whatever its queue still holds.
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

// Queues the header and either finishes the send within this call or schedules its end. In both
// cases the client learns of it through the done notice, while the return value only says whether
// the buffer was accepted.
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
    // A snapshot of the bytes at the time of the call. FinishSend compares it with the buffer
    // later to find out whether the client wrote to it too early.
    done.bytes.assign(header->lpData, header->lpData + length);
    done.header = header;
    done.portId = id;
    SetFlags(header, kMhdrInQueue, kMhdrDone);
    // Must come before FinishSend, which ignores a header it does not find in the queue.
    port.queue.push_back(header);
    const uint32_t stallMs = OutputStallMs();
    if (m_setup.sendMicrosPerByte == 0 && stallMs == 0) {
        FinishSend(done, nowMs, fx);
        return kMmNoError;
    }
    // Wire time is rounded up to whole milliseconds, then the stall is added. 10 bytes at 320
    // microseconds make 3200, which rounds up to 4 ms; with a stall of 50 the send takes 54 ms.
    const uint64_t sendMs = (uint64_t{length} * m_setup.sendMicrosPerByte + 999) / 1000 + stallMs;
    // Messages share one wire, so each starts when the one before it ends. If the wire is busy
    // until 110, a message of 4 ms handed over at 100 is done at 114, not at 104.
    m_outBusyUntilMs = std::max(m_outBusyUntilMs, nowMs) + sendMs;
    Schedule(m_outBusyUntilMs, std::move(done), fx);
    return kMmNoError;
}

// Empties the queue without cancelling the scheduled deliveries. When one of those comes due,
// FinishSend no longer finds its header in the queue and drops it.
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

// Completes one send: takes the header off the queue, returns it to the client and passes the
// bytes to the peer. The port is looked up by id, since it may have been closed or marked gone
// while the message was under way.
void VirtualPorts::FinishSend(const Delivery& done, uint64_t nowMs, Effects& fx) {
    auto it = m_out.find(done.portId);
    if (it == m_out.end() || it->second.gone) {
        return;
    }
    OutPort& port = it->second;
    // The header is only compared as a pointer until it is found. After a reset it belongs to the
    // client again and must not be read.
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
        // The peer gets the changed bytes, so a client that reuses its buffer too early sees the
        // damage in what the instrument receives. The length stays the one taken when the message
        // was handed over.
        std::memcpy(sent.data(), done.header->lpData, sent.size());
    }
    SetFlags(done.header, kMhdrDone, kMhdrInQueue);
    // Added before Transmit, so the done notice comes ahead of anything the peer's answer adds to
    // fx.
    fx.notices.push_back({port.target, kMomDone, reinterpret_cast<uintptr_t>(done.header), 0});
    Transmit(sent, nowMs, fx);
}

void VirtualPorts::Transmit(const std::vector<uint8_t>& bytes, uint64_t nowMs, Effects& fx) {
    fx.log.push_back("send " + Preview(bytes));
    // The client has already been told that the message is done, so sending into an unplugged port
    // or to a failed peer looks like success. Such messages are logged but not counted.
    if (m_unplugged || m_peerFailed) {
        return;
    }
    ++m_counts.messages;
    // Counts SysEx messages by the two bytes at offsets 5 and 6, high byte first: 0x01 and 0x12
    // count under 0x0112. Anything shorter than 8 bytes is left out of this count.
    if (bytes.size() >= 8 && bytes[0] == 0xF0) {
        ++m_counts.requests[static_cast<uint16_t>(bytes[5] << 8 | bytes[6])];
    }
    std::vector<PeerAction> actions;
    if (!m_peer.OnMessage(bytes.data(), bytes.size(), nowMs, actions)) {
        m_peerFailed = true;
        fx.log.push_back("peer failed; no more replies");
    }
    // Actions the peer added before it failed are still carried out; only later messages are held
    // back by m_peerFailed.
    CarryOut(actions, nowMs, fx);
}

} // namespace qvz::vmidi
