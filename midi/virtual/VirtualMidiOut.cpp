// The output side of the virtual ports: the services, and each message on its way to the peer.
#include "midi/virtual/VirtualMidi.h"

#include <algorithm>
#include <utility>

namespace qvz {

namespace {

MidiOutHandle AsOut(uintptr_t token) {
    return reinterpret_cast<MidiOutHandle>(token);
}

} // namespace

CVirtualMidi::OutHandle* CVirtualMidi::FindOut(MidiOutHandle handle) {
    auto it = m_outHandles.find(reinterpret_cast<uintptr_t>(handle));
    return it == m_outHandles.end() ? nullptr : &it->second;
}

// Works as EnterIn does for inputs: a handle comes back exactly when result is kMmNoError.
CVirtualMidi::OutHandle* CVirtualMidi::EnterOut(VirtualOp op, MidiOutHandle handle,
                                                MmResult& result) {
    result = Enter(op);
    if (result != kMmNoError) {
        return nullptr;
    }
    OutHandle* out = FindOut(handle);
    result = out == nullptr ? kMmInvalHandle : out->gone ? kMmNoDriver : kMmNoError;
    return result == kMmNoError ? out : nullptr;
}

// Takes the mutex itself, so callers must not hold it. The number ties a completion to one send:
// if message 5 is reset and message 6 goes out, the late timer for 5 finds 6 and does nothing.
void CVirtualMidi::CompleteOut(uintptr_t token, uint64_t seq) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_outHandles.find(token);
    if (it == m_outHandles.end() || it->second.inFlight == nullptr || it->second.flightSeq != seq) {
        return;
    }
    MarkDone(it->second.inFlight);
    it->second.inFlight = nullptr;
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
    // Outputs have no callback and so no open notice, which lets the lock be held to the end.
    const std::lock_guard<std::mutex> lock(m_mutex);
    uintptr_t token = 0;
    int port = 0;
    if (const MmResult failed =
            ClaimPort(VirtualOp::OutOpen, m_outPorts, deviceId, handle != nullptr, token, port)) {
        return failed;
    }
    OutHandle out;
    out.port = port;
    m_outHandles.emplace(token, out);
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

// Checks and records the send under the lock, then lets the observer and the peer work on a copy
// without it. The header is given back through CompleteOut, at once or after the simulated wire
// time.
MmResult CVirtualMidi::OutLongMsg(MidiOutHandle handle, MidiHeader* header, uint32_t size) {
    Lock lock(m_mutex);
    MmResult result = kMmNoError;
    OutHandle* out = EnterOut(VirtualOp::OutLongMsg, handle, result);
    if (out == nullptr) {
        return result;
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
    // Clears the done flag of an earlier send, so the client cannot take it for the completion of
    // this one.
    HeaderFlags(*header).store((flags & ~kMhdrDone) | kMhdrInQueue);
    out->inFlight = header;
    const uint64_t seq = ++out->flightSeq;
    const Port& port = m_outPorts[static_cast<size_t>(out->port)];
    // A failed peer is treated like a missing one: the message still leaves and completes, but
    // nobody answers.
    IPeer* const peer = port.peerFailed ? nullptr : port.peer;
    const int outPort = out->port;
    const int answerInPort = port.answerInPort;
    const ByteObserver observer = m_sendObserver;
    const uint32_t byteTimeUs = m_outByteTimeUs;
    // Copied before the unlock, since OutReset on another thread can hand the buffer back to the
    // client as soon as the lock is free. The whole dwBufferLength is sent.
    const std::vector<uint8_t> message(reinterpret_cast<const uint8_t*>(header->lpData),
                                       reinterpret_cast<const uint8_t*>(header->lpData) +
                                           header->dwBufferLength);
    lock.unlock();

    if (observer) {
        observer(message.data(), message.size());
    }
    if (peer != nullptr) {
        std::vector<PeerAction> actions;
        // A false result stops later sends from reaching this peer, but the actions it has already
        // listed are still carried out.
        if (!peer->OnMessage(message.data(), message.size(), m_scheduler.NowMs(), actions)) {
            const std::lock_guard<std::mutex> failed(m_mutex);
            m_outPorts[static_cast<size_t>(outPort)].peerFailed = true;
        }
        CarryOut(peer, answerInPort, actions);
    }
    const auto token = reinterpret_cast<uintptr_t>(handle);
    // Rounds up to whole milliseconds, so only a zero byte time or an empty message gives 0. At
    // 320 us a byte, 10 bytes take 3200 us and become 4 ms.
    const uint64_t wireMs = (static_cast<uint64_t>(byteTimeUs) * message.size() + 999) / 1000;
    if (wireMs == 0) {
        CompleteOut(token, seq);
    } else {
        // Limits the wait to what the 32-bit delay can hold instead of letting it wrap to a short
        // one.
        ScheduleAction(static_cast<uint32_t>(std::min<uint64_t>(wireMs, UINT32_MAX)),
                       [token, seq](CVirtualMidi& midi) { midi.CompleteOut(token, seq); });
    }
    return kMmNoError;
}

MmResult CVirtualMidi::OutReset(MidiOutHandle handle) {
    uint64_t seq = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        MmResult result = kMmNoError;
        const OutHandle* out = EnterOut(VirtualOp::OutReset, handle, result);
        if (out == nullptr) {
            return result;
        }
        // Read under the lock, which must be free again before CompleteOut takes it. A message
        // sent in between has a new number and is left alone. With nothing in flight the reset
        // still succeeds.
        seq = out->flightSeq;
    }
    // A message still leaving is cut short and given back.
    CompleteOut(reinterpret_cast<uintptr_t>(handle), seq);
    return kMmNoError;
}

MmResult CVirtualMidi::OutClose(MidiOutHandle handle) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // As in InClose, a handle whose device is gone can still be closed, so EnterOut is not used.
    if (const MmResult failed = Enter(VirtualOp::OutClose)) {
        return failed;
    }
    OutHandle* out = FindOut(handle);
    if (out == nullptr) {
        return kMmInvalHandle;
    }
    // Unlike queued input buffers, a message in flight blocks the close even when the device is
    // gone; OutReset clears it.
    if (out->inFlight != nullptr) {
        return kMidiErrStillPlaying;
    }
    if (!out->gone) {
        m_outPorts[static_cast<size_t>(out->port)].openHandle = 0;
    }
    // A timer still pending from a reset message finds no entry for the token and ends quietly.
    m_outHandles.erase(reinterpret_cast<uintptr_t>(handle));
    return kMmNoError;
}

} // namespace qvz
