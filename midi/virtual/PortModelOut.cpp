// The output side of the port model: the client's calls, and each message on its way to the
// peer.
#include "midi/virtual/PortModel.h"

#include "midi/virtual/DriverHabits.h"
#include "midi/virtual/PortRecords.h"

#include <algorithm>
#include <cstring>

namespace qvz {

// Takes a client's long message from the call to the peer and gives its header back. A sent header
// stays in its handle's queue, flagged as queued, until it is gone or reset. With no wire time all
// of this happens inside OutLongMsg. Otherwise a Delivery with a copy of the bytes is scheduled,
// or parked in the handle for a sender that blocks, and FinishSend completes it. Notices and
// messages to the peer are gathered in Effects, in the order they are to be carried out.
MmResult CPortModel::OutOpen(uint32_t deviceId, const CallbackTarget& target, uintptr_t& handle,
                             Effects& fx) {
    int port = 0;
    if (const MmResult result = Claim(m_outPorts, deviceId, handle, port)) {
        return result;
    }
    OutHandle& out = AddHandle(m_out, handle, port, target);
    ++m_counts.outOpens;
    Log(fx, "out open");
    Notify(out, kMomOpen, 0, 0, fx);
    return kMmNoError;
}

// Checks the handle and nothing more: the message is not even a parameter, so it reaches neither
// the peer nor the counts.
MmResult CPortModel::OutShortMsg(uintptr_t handle) {
    OutHandle* out = nullptr;
    return Live(m_out, handle, out);
}

MmResult CPortModel::OutLongMsg(uintptr_t handle, MidiHeader* header, uint32_t size, uint64_t nowMs,
                                Effects& fx) {
    OutHandle* out = nullptr;
    if (const MmResult result = Live(m_out, handle, out)) {
        return result;
    }
    if (!ValidHeader(header, size)) {
        return kMmInvalParam;
    }
    const uint32_t flags = Flags(*header);
    if ((flags & kMhdrPrepared) == 0) {
        return kMidiErrUnprepared;
    }
    // FinishSend finds a message by its header's address, so one header must not be queued twice.
    if ((flags & kMhdrInQueue) != 0) {
        return kMidiErrStillPlaying;
    }
    const uint32_t length = header->dwBufferLength;
    if (header->lpData == nullptr || length == 0 || length > kMaxPeerMessageBytes) {
        return kMmInvalParam;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(header->lpData);
    // The copy is what FinishSend later compares with the client's buffer to notice a change made
    // during the send.
    std::vector<uint8_t> bytes(data, data + length);
    // Set only after every check has passed, so a refused header keeps its flags.
    SetFlags(*header, kMhdrInQueue, kMhdrDone);
    const uint64_t wireMs = SendMs(length) + OutputStallMs();
    if (const uint32_t piece = Habits() == nullptr ? 0 : Habits()->sendPieceBytes;
        piece != 0 && length > piece) {
        ++m_counts.sentInPieces;
        if (Logging()) {
            // Rounds up: 100 bytes in pieces of 48 give (100 + 47) / 48 = 3.
            Log(fx, "long message of " + std::to_string(length) + " bytes leaves in " +
                        std::to_string((length + piece - 1) / piece) + " pieces");
        }
    }
    if (wireMs == 0) {
        // Gone at once: nothing can change the buffer meanwhile.
        MarkDone(*header);
        Notify(*out, kMomDone, reinterpret_cast<uintptr_t>(header), 0, fx);
        Transmit(out->port, std::move(bytes), nowMs, fx);
        return kMmNoError;
    }
    // From here the queue entry decides whether the message still counts: OutReset empties the
    // queue, and a delivery whose header is not in it does nothing.
    out->queue.push_back(header);
    // The bytes are copied, not moved, because the delivery below needs them too. FinishSend does
    // not transmit again under this setting.
    if (m_setup.peerSees == PeerSees::OnHandOver) {
        Transmit(out->port, bytes, nowMs, fx);
    }
    Delivery done;
    done.kind = Delivery::Kind::OutDone;
    done.handle = handle;
    done.header = header;
    done.bytes = std::move(bytes);
    if (Habits() != nullptr && Habits()->sendBlocks) {
        // The call returns once the message has gone, on the caller's thread: OutSendGone.
        ++m_counts.sendsBlocked;
        out->blocked = std::move(done);
        PortStep step;
        step.kind = PortStep::Kind::Block;
        step.atMs = nowMs + wireMs;
        step.handle = handle;
        fx.steps.push_back(std::move(step));
        if (Logging()) {
            Log(fx, "send blocks for " + std::to_string(wireMs) + " ms");
        }
        return kMmNoError;
    }
    // Messages go one after another: with the wire busy until 500, a 20 ms message handed over at
    // 480 is done at 520, but one handed over at 600 is done at 620.
    out->busyUntilMs = std::max(out->busyUntilMs, nowMs) + wireMs;
    Schedule(out->busyUntilMs, std::move(done), fx);
    return kMmNoError;
}

void CPortModel::OutSendGone(uintptr_t handle, uint64_t nowMs, Effects& fx) {
    auto it = m_out.find(handle);
    if (it == m_out.end() || !it->second.blocked) {
        return; // closed meanwhile
    }
    // Taken out of the handle before finishing, so that one blocked send is finished once. If a
    // reset came during the wait, FinishSend finds the header gone from the queue and sends no
    // second notice.
    const Delivery done = std::move(*it->second.blocked);
    it->second.blocked.reset();
    FinishSend(done, nowMs, fx);
}

// Rounds up to whole milliseconds, so 100 bytes at 320 us take 32 ms in one go. In pieces of 48
// each piece is rounded by itself: 16 + 16 + 2 = 34 ms. The result is 0 only without pieces and
// with no time per byte (or no bytes), and OutLongMsg relies on that for its immediate path.
uint64_t CPortModel::SendMs(uint32_t length) const {
    const uint64_t micros = m_setup.sendMicrosPerByte;
    const uint32_t pieceBytes = Habits() == nullptr ? 0 : Habits()->sendPieceBytes;
    if (pieceBytes == 0) {
        return (length * micros + 999) / 1000;
    }
    // Each piece is waited for, and takes a USB frame at least.
    uint64_t ms = 0;
    for (uint32_t left = length; left > 0;) {
        const uint32_t piece = std::min(left, pieceBytes);
        ms += std::max<uint64_t>(1, (piece * micros + 999) / 1000);
        left -= piece;
    }
    return ms;
}

MmResult CPortModel::OutReset(uintptr_t handle, Effects& fx) {
    OutHandle* out = nullptr;
    if (const MmResult result = Live(m_out, handle, out)) {
        return result;
    }
    // Messages not yet gone out are given back unsent.
    for (MidiHeader* header : out->queue) {
        MarkDone(*header);
        Notify(*out, kMomDone, reinterpret_cast<uintptr_t>(header), 0, fx);
    }
    if (Logging()) {
        Log(fx, "out reset, " + std::to_string(out->queue.size()) + " unsent");
    }
    // Deliveries already scheduled are not cancelled here; the emptied queue is what turns them
    // away.
    out->queue.clear();
    return kMmNoError;
}

MmResult CPortModel::OutClose(uintptr_t handle, Effects& fx) {
    auto it = m_out.find(handle);
    if (it == m_out.end()) {
        return kMmInvalHandle;
    }
    // Once the port is gone, a handle may close with headers still queued.
    if (!it->second.gone && !it->second.queue.empty()) {
        return kMidiErrStillPlaying; // the client must reset first
    }
    // A copy, because the erase destroys the record while the close notice still needs its target.
    const OutHandle out = it->second;
    ReleasePort(m_outPorts, out);
    m_out.erase(it);
    Log(fx, "out close");
    Notify(out, kMomClose, 0, 0, fx);
    NoteClosed(fx);
    return kMmNoError;
}

void CPortModel::FinishSend(const Delivery& done, uint64_t nowMs, Effects& fx) {
    auto it = m_out.find(done.handle);
    if (it == m_out.end() || it->second.gone) {
        return;
    }
    OutHandle& out = it->second;
    // This test must come before the header is touched: after a reset the client owns it again and
    // may have freed it.
    auto pos = std::find(out.queue.begin(), out.queue.end(), done.header);
    if (pos == out.queue.end()) {
        return; // reset before it went out
    }
    out.queue.erase(pos);
    std::vector<uint8_t> sent = done.bytes;
    if (std::memcmp(done.header->lpData, sent.data(), sent.size()) != 0) {
        ++m_counts.overwrittenWhileSending;
        Log(fx, "output buffer changed before it was done");
        // The wire carries what the buffer holds while it is being sent.
        std::memcpy(sent.data(), done.header->lpData, sent.size());
    }
    // Follows the comparison above, since the client may refill the buffer as soon as it sees the
    // done flag.
    MarkDone(*done.header);
    Notify(out, kMomDone, reinterpret_cast<uintptr_t>(done.header), 0, fx);
    if (m_setup.peerSees == PeerSees::OnceGone) {
        Transmit(out.port, std::move(sent), nowMs, fx);
    }
}

void CPortModel::Transmit(int outPort, std::vector<uint8_t> bytes, uint64_t nowMs, Effects& fx) {
    if (Logging()) {
        Log(fx, "send " + Preview(bytes));
    }
    const Port& port = m_outPorts[static_cast<size_t>(outPort)];
    // The message is dropped without an error: the client's done notice does not depend on the
    // peer.
    if (!m_plugged || port.peerFailed) {
        return;
    }
    ++m_counts.messages;
    // Tallies SysEx messages by bytes 5 and 6 as one big-endian number: 0x10 and 0x02 count under
    // 0x1002.
    if (bytes.size() >= 8 && bytes[0] == 0xF0) {
        ++m_counts.requests[static_cast<uint16_t>(bytes[5] << 8 | bytes[6])];
    }
    PortStep step;
    step.kind = PortStep::Kind::ToPeer;
    step.outPort = outPort;
    step.bytes = std::move(bytes);
    step.atMs = nowMs;
    fx.steps.push_back(std::move(step));
}

} // namespace qvz
