// The driver's ports with a seed's habits: a reply reaches the client as a burst of buffers
// cut at any byte, one per round of callbacks, with short messages, empty and error buffers
// among them; active sensing
// while the input runs; a close notice after the close; output that completes late.
#include "tests/wine/winevmidi/DriverHabits.h"
#include "tests/wine/winevmidi/PortsSupport.h"
#include "tests/wine/winevmidi/VirtualPorts.h"

#include <cstring>

namespace qvz::vmidi {

// Expects m_setup.habits to be set, since it is used without a test. Nothing reaches the client
// here: the reply is cut into deliveries that line up in m_burst, behind any still waiting there.
// The peer hears of the delivery before the port is looked at, so a reply that is then lost still
// counts as delivered for it.
void VirtualPorts::SplitBurst(const Delivery& delivery, uint64_t nowMs, Effects& fx) {
    if (delivery.note != 0) {
        m_peer.OnDelivered(delivery.note, nowMs);
    }
    InPort* port = CurrentIn();
    if (port == nullptr || !port->started) {
        ++m_counts.lostPortClosed;
        fx.log.push_back("reply lost, input not open and started: " + Preview(delivery.bytes));
        return;
    }
    fx.log.push_back("reply " + Preview(delivery.bytes));
    std::vector<InputPiece> pieces;
    port->splitter.Split(delivery.bytes.data(), delivery.bytes.size(), pieces);
    auto addShort = [&](uint32_t shortMessage) {
        Delivery d;
        d.kind = Delivery::Kind::Short;
        d.message = kMimData;
        d.shortMessage = shortMessage;
        m_burst.push_back(std::move(d));
    };
    for (const InputPiece& piece : pieces) {
        if (piece.kind == InputPiece::Kind::Short) {
            addShort(piece.shortMessage);
            continue;
        }
        // Habits cut only the SysEx pieces. An item's begin and end are offsets into this piece,
        // end excluded: begin 3 and end 10 copy the seven bytes 3 to 9. A short item is queued
        // between the cuts, so it reaches the client in the middle of a SysEx message.
        for (const BurstItem& item : m_setup.habits->Burst(piece.bytes.size())) {
            if (item.kind == BurstItem::Kind::Short) {
                addShort(item.shortMessage);
                continue;
            }
            Delivery d;
            d.kind = Delivery::Kind::InPiece;
            d.empty = item.kind == BurstItem::Kind::Empty;
            if (!d.empty) {
                d.bytes.assign(piece.bytes.begin() + static_cast<std::ptrdiff_t>(item.begin),
                               piece.bytes.begin() + static_cast<std::ptrdiff_t>(item.end));
            }
            d.longError = item.longError;
            m_burst.push_back(std::move(d));
        }
    }
    m_burstDueMs = nowMs;
    fx.log.push_back("burst of " + std::to_string(m_burst.size()));
}

// The port is looked up again for each piece, because the client may have stopped or closed it
// since the burst was made. An empty piece carries no data, so dropping it is not counted as a
// loss.
void VirtualPorts::DeliverPiece(const Delivery& d, uint64_t nowMs, Effects& fx) {
    InPort* port = CurrentIn();
    if (port == nullptr || !port->started) {
        if (!d.empty) {
            ++m_counts.lostPortClosed;
            fx.log.push_back("reply lost, input not open and started: " + Preview(d.bytes));
        }
        return;
    }
    if (port->queue.empty()) {
        if (!d.empty) {
            ++m_counts.lostNoBuffer;
            fx.log.push_back("reply lost, no buffer queued: " + Preview(d.bytes));
        }
        return;
    }
    MidiHeader* header = port->queue.front();
    port->queue.pop_front();
    const size_t n = std::min<size_t>(d.bytes.size(), header->dwBufferLength);
    if (n > 0) {
        std::memcpy(header->lpData, d.bytes.data(), n);
    }
    // An empty piece uses up a queued buffer too and returns it with 0 bytes recorded, but
    // buffersReturned leaves it out.
    header->dwBytesRecorded = static_cast<uint32_t>(n);
    SetFlags(header, kMhdrDone, kMhdrInQueue);
    if (n > 0) {
        ++m_counts.buffersReturned;
    }
    if (n < d.bytes.size()) {
        // What the buffer cannot hold goes on into the next one.
        Delivery rest = d;
        // With 100 bytes and a buffer of 64, the client gets 64 now and the other 36 go to the
        // front of m_burst, ahead of the later pieces, which keeps the bytes in order. The rest is
        // a copy of d, so an error piece stays one in every part.
        rest.bytes.erase(rest.bytes.begin(), rest.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        m_burst.push_front(std::move(rest));
    }
    fx.notices.push_back({port->target, d.longError ? kMimLongError : kMimLongData,
                          reinterpret_cast<uintptr_t>(header),
                          static_cast<uintptr_t>(nowMs - port->startMs)});
    fx.log.push_back(std::string(d.empty       ? "empty buffer"
                                 : d.longError ? "error buffer "
                                               : "piece ") +
                     (d.empty ? "" : Preview(d.bytes)));
}

void VirtualPorts::StartSensing(uint64_t nowMs, Effects& fx) {
    if (m_setup.habits == nullptr || m_sensing) {
        return;
    }
    const uint32_t periodMs = m_setup.habits->Habits().activeSensingMs;
    if (periodMs == 0) {
        return;
    }
    // Stays set after a stop until the next repeat comes due and DeliverShort finds the port
    // stopped. A stop and restart within one period therefore carries on with the repeat already
    // scheduled instead of adding a second one.
    m_sensing = true;
    Delivery d;
    d.kind = Delivery::Kind::Short;
    d.message = kMimData;
    // 0xFE is the MIDI status byte for active sensing, a message without data bytes.
    d.shortMessage = 0xFE;
    d.repeatMs = periodMs;
    Schedule(nowMs + periodMs, std::move(d), fx);
}

uint32_t VirtualPorts::OutputStallMs() {
    return m_setup.habits == nullptr ? 0 : m_setup.habits->OutputStallMs();
}

} // namespace qvz::vmidi
