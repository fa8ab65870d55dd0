// The port model with a seed's habits: what arrives reaches the client as a burst of buffers
// cut at any byte, one per round of callbacks, with short messages, empty and error buffers
// among them; active sensing while the input runs; output that completes late.
#include "midi/virtual/DriverHabits.h"
#include "midi/virtual/PortModel.h"
#include "midi/virtual/PortRecords.h"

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
    auto addShort = [&](uint32_t shortMessage) {
        Delivery& d = add(Delivery::Kind::Short);
        d.message = kMimData;
        d.shortMessage = shortMessage;
    };
    for (const InputPiece& piece : pieces) {
        if (piece.kind == InputPiece::Kind::Short) {
            addShort(piece.shortMessage);
            continue;
        }
        for (const BurstItem& item : m_setup.habits->Burst(piece.bytes.size())) {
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
    m_burstDueMs = nowMs;
    if (Logging()) {
        Log(fx, "burst of " + std::to_string(m_burst.size() - before));
    }
}

void CPortModel::DeliverPiece(const Delivery& d, uint64_t nowMs, Effects& fx) {
    InHandle* in = OpenIn(d.inPort);
    if (in != nullptr) {
        Admit(*in, nowMs);
    }
    const bool lost = in == nullptr || !in->started || in->queue.empty();
    if (lost) {
        if (!d.empty) {
            ++(in == nullptr || !in->started ? m_counts.lostPortClosed : m_counts.lostNoBuffer);
            if (Logging()) {
                Log(fx, std::string(in == nullptr || !in->started
                                        ? "reply lost, input not open and started: "
                                        : "reply lost, no buffer queued: ") +
                            Preview(d.bytes));
            }
            if (d.note != m_lostNote) {
                m_lostNote = d.note;
                ReportLost(d.note, d.fromOutPort, nowMs, fx);
            }
        }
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
