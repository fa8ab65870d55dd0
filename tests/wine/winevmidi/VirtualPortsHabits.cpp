// The driver's ports with a seed's habits: a reply reaches the client as a burst of buffers
// cut at any byte, with short messages, empty and error buffers among them; active sensing
// while the input runs; a close notice after the close; output that completes late.
#include "tests/wine/winevmidi/DriverHabits.h"
#include "tests/wine/winevmidi/PortsSupport.h"
#include "tests/wine/winevmidi/VirtualPorts.h"

#include <cstring>

namespace qvz::vmidi {

void VirtualPorts::ScheduleBurst(uint64_t dueMs, std::vector<uint8_t> bytes, uint64_t note,
                                 Effects& fx) {
    HabitDice& dice = *m_setup.habits;
    const uint64_t at = dice.PollTick(dueMs);
    const std::vector<BurstItem> items = dice.Burst(bytes.size());
    fx.log.push_back("burst of " + std::to_string(items.size()) + " due " + std::to_string(at));
    bool first = true;
    for (const BurstItem& item : items) {
        Delivery d;
        switch (item.kind) {
        case BurstItem::Kind::Short:
            d.kind = Delivery::Kind::Short;
            d.message = kMimData;
            d.shortMessage = item.shortMessage;
            break;
        case BurstItem::Kind::Empty:
            d.kind = Delivery::Kind::InPiece;
            d.empty = true;
            break;
        case BurstItem::Kind::Bytes:
            d.kind = Delivery::Kind::InPiece;
            d.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(item.begin),
                           bytes.begin() + static_cast<std::ptrdiff_t>(item.end));
            d.longError = item.longError;
            if (first) {
                d.note = note;
                first = false;
            }
            break;
        }
        Schedule(at, std::move(d), fx);
    }
}

void VirtualPorts::DeliverPiece(const Delivery& d, uint64_t nowMs, Effects& fx) {
    if (d.note != 0) {
        m_peer.OnDelivered(d.note, nowMs);
    }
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
    header->dwBytesRecorded = static_cast<uint32_t>(n);
    SetFlags(header, kMhdrDone, kMhdrInQueue);
    if (n > 0) {
        ++m_counts.buffersReturned;
    }
    if (n < d.bytes.size()) {
        ++m_counts.lostNoBuffer;
        fx.log.push_back("reply cut short by a small buffer: " + Preview(d.bytes));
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
    m_sensing = true;
    Delivery d;
    d.kind = Delivery::Kind::Short;
    d.message = kMimData;
    d.shortMessage = 0xFE;
    d.repeatMs = periodMs;
    Schedule(nowMs + periodMs, std::move(d), fx);
}

void VirtualPorts::NoticeClose(const CallbackTarget& target, Effects& fx) {
    const uint32_t lateMs = m_setup.habits == nullptr ? 0 : m_setup.habits->Habits().closeNoticeMs;
    if (lateMs == 0) {
        fx.notices.push_back({target, kMimClose, 0, 0});
        return;
    }
    Delivery d;
    d.kind = Delivery::Kind::Notice;
    d.message = kMimClose;
    d.target = target;
    Schedule(m_nowMs + lateMs, std::move(d), fx);
    fx.log.push_back("close notice due in " + std::to_string(lateMs) + " ms");
}

uint32_t VirtualPorts::OutputStallMs() {
    return m_setup.habits == nullptr ? 0 : m_setup.habits->OutputStallMs();
}

} // namespace qvz::vmidi
