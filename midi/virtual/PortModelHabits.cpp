// The port model with a seed's habits: what arrives reaches the client as a burst of buffers
// cut at any byte, one per round of callbacks, with short messages, empty and error buffers
// among them; active sensing while the input runs; output that completes late.
#include "midi/virtual/DriverHabits.h"
#include "midi/virtual/PortModel.h"
#include "midi/virtual/PortRecords.h"

#include <algorithm>
#include <cstring>

namespace qvz {

void CPortModel::SplitBurst(const Arrival& a, InHandle& in, uint64_t nowMs, Effects& fx) {
    std::vector<InputPiece> pieces;
    in.splitter.Split(a.bytes, a.length, pieces);
    const size_t before = m_burst.size();
    auto add = [&](Delivery::Kind kind) -> Delivery& {
        Delivery& d = m_burst.emplace_back();
        d.kind = kind;
        d.inPort = a.inPort;
        d.note = a.note;
        d.fromOutPort = a.fromOutPort;
        return d;
    };
    auto addShort = [&](uint32_t shortMessage) -> Delivery& {
        Delivery& d = add(Delivery::Kind::Short);
        d.message = kMimData;
        d.shortMessage = shortMessage;
        return d;
    };
    for (const InputPiece& piece : pieces) {
        if (piece.kind == InputPiece::Kind::Short) {
            // Its status byte came in the stream: unless real time, it ended any SysEx.
            addShort(piece.shortMessage).endsSysEx = (piece.shortMessage & 0xFF) < 0xF8;
            continue;
        }
        // The buffers the habits added at this instant so far, for every delivery due at it.
        if (in.burstAtMs != nowMs) {
            in.burstAtMs = nowMs;
            in.addedBuffers = 0;
        }
        const size_t budget = kMostBurstBuffers - std::min(in.addedBuffers, kMostBurstBuffers - 1);
        const std::vector<BurstItem> items = m_setup.habits->Burst(piece.bytes.size(), budget);
        in.addedBuffers +=
            static_cast<size_t>(std::count_if(
                items.begin(), items.end(),
                [](const BurstItem& item) { return item.kind != BurstItem::Kind::Short; })) -
            1;
        for (const BurstItem& item : items) {
            if (item.kind == BurstItem::Kind::Short) {
                addShort(item.shortMessage);
                continue;
            }
            Delivery& d = add(Delivery::Kind::Piece);
            d.empty = item.kind == BurstItem::Kind::Empty;
            if (!d.empty) {
                d.bytes.assign(piece.bytes.begin() + static_cast<std::ptrdiff_t>(item.begin),
                               piece.bytes.begin() + static_cast<std::ptrdiff_t>(item.end));
            }
            d.longError = item.longError || a.longError;
        }
    }
    if (before == 0) {
        m_burstDueMs = nowMs; // else it goes behind the rest, which may be waiting
    }
    if (Logging()) {
        Log(fx, "burst of " + std::to_string(m_burst.size() - before));
    }
}

// A piece that found no input open and started, or no buffer queued.
void CPortModel::LosePiece(const Delivery& d, const InHandle* in, uint64_t nowMs, Effects& fx) {
    if (d.empty) {
        return;
    }
    const bool closed = in == nullptr || !in->started;
    ++(closed ? m_counts.lostPortClosed : m_counts.lostNoBuffer);
    if (Logging()) {
        Log(fx, std::string(closed ? "reply lost, input not open and started: "
                                   : "reply lost, no buffer queued: ") +
                    Preview(d.bytes));
    }
    if (d.note != m_lostNote) {
        m_lostNote = d.note;
        ReportLost(d.note, d.fromOutPort, nowMs, fx);
    }
}

void CPortModel::DeliverPiece(const Delivery& d, uint64_t nowMs, Effects& fx) {
    if (FillsToF7()) {
        DeliverToF7(d, nowMs, fx);
        return;
    }
    InHandle* in = OpenIn(d.inPort);
    if (in != nullptr) {
        Admit(*in, nowMs);
    }
    if (in == nullptr || !in->started || in->queue.empty()) {
        LosePiece(d, in, nowMs, fx);
        return;
    }
    MidiHeader* header = in->queue.front();
    in->queue.pop_front();
    const size_t n = std::min<size_t>(d.bytes.size(), header->dwBufferLength);
    if (n > 0) {
        std::memcpy(header->lpData, d.bytes.data(), n);
        ++m_counts.buffersReturned;
    }
    header->dwBytesRecorded = static_cast<uint32_t>(n);
    if (n < d.bytes.size()) {
        // What the buffer cannot hold goes on into the next one.
        Delivery rest = d;
        rest.bytes.erase(rest.bytes.begin(), rest.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        m_burst.push_front(std::move(rest));
    }
    HandBack(*in, header, d.longError ? kMimLongError : kMimLongData, nowMs, fx);
    if (Logging()) {
        Log(fx, std::string(d.empty       ? "empty buffer"
                            : d.longError ? "error buffer "
                                          : "piece ") +
                    (d.empty ? "" : Preview(d.bytes)));
    }
}

void CPortModel::StartSensing(int inPort, uint64_t nowMs, Effects& fx) {
    Port& port = m_inPorts[static_cast<size_t>(inPort)];
    if (m_setup.habits == nullptr || port.sensing) {
        return;
    }
    const uint32_t periodMs = m_setup.habits->Habits().activeSensingMs;
    if (periodMs == 0) {
        return;
    }
    port.sensing = true;
    Delivery d;
    d.kind = Delivery::Kind::Short;
    d.inPort = inPort;
    d.message = kMimData;
    d.shortMessage = 0xFE;
    d.repeatMs = periodMs;
    Schedule(nowMs + periodMs, std::move(d), fx);
}

uint32_t CPortModel::OutputStallMs() {
    return m_setup.habits == nullptr ? 0 : m_setup.habits->OutputStallMs();
}

} // namespace qvz
