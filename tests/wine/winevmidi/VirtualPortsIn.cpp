// The input port of the driver: the client's messages, and the replies and short messages
// that come due for it.
#include "tests/wine/winevmidi/VirtualPorts.h"

#include "tests/wine/winevmidi/DriverHabits.h"
#include "tests/wine/winevmidi/PortsSupport.h"

#include <cstring>

namespace qvz::vmidi {

// Common sees each message first. When it returns no port, its result is the answer; otherwise the
// message is one for an open input port and is handled below.
MmResult VirtualPorts::InMessage(uint32_t deviceId, uint32_t message, uintptr_t user,
                                 uintptr_t param1, uintptr_t param2, uint64_t nowMs, Effects& fx) {
    MmResult result = kMmNoError;
    PortState* found = Common(kIn, deviceId, message, user, param1, param2, nowMs, fx, result);
    if (found == nullptr) {
        return result;
    }
    InPort& port = static_cast<InPort&>(*found);
    switch (message) {
    case kMidmAddBuffer:
        if (!ValidHeader(param1, param2)) {
            return kMmInvalParam;
        }
        return InAddBuffer(port, reinterpret_cast<MidiHeader*>(param1));
    case kMidmStart:
        // A second start without a stop keeps the old startMs, so the timestamps the client sees
        // go on from the first start and do not jump back to zero.
        if (!port.started) {
            port.started = true;
            port.startMs = nowMs;
            StartSensing(nowMs, fx);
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

// Takes the port out of m_in and tells the client. The close notice goes out at once or, with a
// delay set, as a scheduled delivery; a close that finds buffers still queued returns an error and
// sends no notice at all.
MmResult VirtualPorts::InClose(uint32_t id, uint64_t nowMs, Effects& fx) {
    auto it = m_in.find(id);
    if (it == m_in.end()) {
        return kMmInvalHandle;
    }
    // Copied because the notices below need the target after the port has been erased.
    const CallbackTarget target = it->second.target;
    // A port marked gone counts as having no queued buffers, so its close takes the normal path.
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
    // The habits decide the delay when there are any, even if theirs is 0; the setup's own delay
    // counts only without them.
    const uint32_t lateMs = m_setup.habits != nullptr ? m_setup.habits->Habits().closeNoticeMs
                                                      : m_setup.closeNoticeDelayMs;
    if (lateMs == 0) {
        fx.notices.push_back({target, kMimClose, 0, 0});
    } else {
        // As some drivers do: the notice comes from their own thread, after the call returned.
        Delivery late;
        late.kind = Delivery::Kind::Notice;
        late.notice = {target, kMimClose, 0, 0};
        Schedule(nowMs + lateMs, std::move(late), fx);
        fx.log.push_back("close notice due in " + std::to_string(lateMs) + " ms");
    }
    NoteClosed(fx);
    return kMmNoError;
}

// Queues the client's header itself, not a copy, so it has to stay valid until it comes back
// through a notice. The in-queue flag keeps one header from being queued twice. Buffers are filled
// in the order they were added.
MmResult VirtualPorts::InAddBuffer(InPort& port, MidiHeader* header) {
    const uint32_t flags = Flags(header);
    if (!(flags & kMhdrPrepared)) {
        return kMidiErrUnprepared;
    }
    if (flags & kMhdrInQueue) {
        return kMidiErrStillPlaying;
    }
    // DeliverSysEx relies on this: a buffer of length 0 would take no bytes, and its loop would
    // use up buffers without getting any further.
    if (header->lpData == nullptr || header->dwBufferLength == 0) {
        return kMmInvalParam;
    }
    header->dwBytesRecorded = 0;
    SetFlags(header, kMhdrInQueue, kMhdrDone);
    port.queue.push_back(header);
    return kMmNoError;
}

// Stops the input and gives back every queued buffer with 0 bytes recorded, in the order they were
// queued. The port stays open, and new buffers and a new start make it usable again.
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

// Turns a whole reply into notices in one go, where SplitBurst spreads it over many deliveries. A
// reply for a port that is closed or stopped is dropped and counted, not kept for a later start.
void VirtualPorts::DeliverInput(const std::vector<uint8_t>& bytes, uint64_t nowMs, Effects& fx) {
    InPort* port = CurrentIn();
    if (port == nullptr || !port->started) {
        ++m_counts.lostPortClosed;
        fx.log.push_back("reply lost, input not open and started: " + Preview(bytes));
        return;
    }
    fx.log.push_back("reply " + Preview(bytes));
    std::vector<InputPiece> pieces;
    // The splitter belongs to the port, and the pieces are handled in the order it gives them, so
    // short messages and SysEx reach the client in that order.
    port->splitter.Split(bytes.data(), bytes.size(), pieces);
    for (const InputPiece& piece : pieces) {
        if (piece.kind == InputPiece::Kind::Short) {
            // Short messages travel inside the notice itself and need no buffer. Timestamps are
            // milliseconds since the start: a start at 1000 and a delivery at 1250 give 250.
            fx.notices.push_back({port->target, kMimData, piece.shortMessage,
                                  static_cast<uintptr_t>(nowMs - port->startMs)});
        } else {
            DeliverSysEx(*port, piece.bytes, nowMs, fx);
        }
    }
}

// Fills as many queued buffers as the bytes need, one notice for each. 600 bytes into buffers of
// 256 come back as 256, 256 and 88; the last buffer is returned partly filled, so the next message
// begins in a fresh one. If the queue runs dry after the first buffer, that one stays delivered
// and the other 344 bytes are lost, counted as one loss.
void VirtualPorts::DeliverSysEx(InPort& port, const std::vector<uint8_t>& bytes, uint64_t nowMs,
                                Effects& fx) {
    size_t done = 0;
    while (done < bytes.size()) {
        if (port.queue.empty()) {
            // A real port has nowhere to put SysEx when the client queued no buffer.
            ++m_counts.lostNoBuffer;
            fx.log.push_back(
                "reply lost, no buffer queued: " + std::to_string(bytes.size() - done) + " bytes");
            return;
        }
        MidiHeader* header = port.queue.front();
        port.queue.pop_front();
        const size_t n = std::min<size_t>(bytes.size() - done, header->dwBufferLength);
        std::memcpy(header->lpData, bytes.data() + done, n);
        header->dwBytesRecorded = static_cast<uint32_t>(n);
        done += n;
        SetFlags(header, kMhdrDone, kMhdrInQueue);
        ++m_counts.buffersReturned;
        fx.notices.push_back({port.target, kMimLongData, reinterpret_cast<uintptr_t>(header),
                              static_cast<uintptr_t>(nowMs - port.startMs)});
    }
}

// Serves both single short messages and repeating ones such as active sensing. A message with a
// repeatMs schedules its own next copy each time it comes due.
void VirtualPorts::DeliverShort(const Delivery& delivery, uint64_t nowMs, Effects& fx) {
    InPort* port = CurrentIn();
    if (delivery.repeatMs != 0) {
        // This is where a repeat ends: once the port is closed or stopped, no further copy is
        // scheduled. Clearing m_sensing lets the next StartSensing begin a new one.
        m_sensing = port != nullptr && port->started;
        if (!m_sensing) {
            return;
        }
        Delivery again = delivery;
        Schedule(nowMs + delivery.repeatMs, std::move(again), fx);
    }
    if (port == nullptr || !port->started) {
        fx.log.push_back("short message lost, input not open and started");
        return;
    }
    fx.notices.push_back({port->target, delivery.message, delivery.shortMessage,
                          static_cast<uintptr_t>(nowMs - port->startMs)});
    fx.log.push_back("short message");
}

} // namespace qvz::vmidi
