// The port model's input as the new Windows MIDI stack's WinMM driver fills buffers: a SysEx
// goes into one buffer until its F7 (or until the buffer is full) and only then comes back; at
// its first byte it waits a moment for a buffer when none is queued, then it is dropped, and
// from then on so is every SysEx that starts with none queued; in its middle it waits longer,
// then the rest is lost. A buffer queued during a wait is taken when the wait ends.
#include "midi/virtual/DriverHabits.h"
#include "midi/virtual/PortModel.h"
#include "midi/virtual/PortRecords.h"

#include <algorithm>
#include <cstring>

namespace qvz {

namespace {

bool StartsSysEx(const std::vector<uint8_t>& bytes) {
    return !bytes.empty() && bytes.front() == 0xF0;
}

} // namespace

void CPortModel::DeliverToF7(const Delivery& d, uint64_t nowMs, Effects& fx) {
    InHandle* in = OpenIn(d.inPort);
    if (in != nullptr) {
        Admit(*in, nowMs);
    }
    if (in == nullptr || !in->started) {
        LosePiece(d, in, nowMs, fx);
        return;
    }
    if (d.empty) { // a buffer back with 0 bytes, as other drivers do; never one being filled
        if (!in->filling && !in->queue.empty()) {
            MidiHeader* header = in->queue.front();
            in->queue.pop_front();
            header->dwBytesRecorded = 0;
            HandBack(*in, header, d.longError ? kMimLongError : kMimLongData, nowMs, fx);
        }
        return;
    }
    const bool starts = StartsSysEx(d.bytes);
    if (starts) {
        if (in->filling) {
            CompleteFilling(*in, nowMs, fx); // the SysEx before it ended without its F7
        }
        in->dropping = false;
    } else if (in->dropping) {
        LosePiece(d, in, nowMs, fx);
        return;
    }
    if (!in->filling) {
        if (in->queue.empty()) {
            if (!d.waited && !(starts && in->discarding)) {
                WaitForBuffer(d, starts ? kSysExStartWaitMs : kSysExMidWaitMs, nowMs, fx);
                return;
            }
            in->discarding = in->discarding || starts;
            in->dropping = true;
            LosePiece(d, in, nowMs, fx);
            return;
        }
        in->discarding = in->discarding && !starts;
        in->filling = true;
        in->queue.front()->dwBytesRecorded = 0;
    }
    MidiHeader* header = in->queue.front();
    const size_t room = header->dwBufferLength - header->dwBytesRecorded;
    const size_t n = std::min(room, d.bytes.size());
    std::memcpy(header->lpData + header->dwBytesRecorded, d.bytes.data(), n);
    header->dwBytesRecorded += static_cast<uint32_t>(n);
    in->fillingError = in->fillingError || d.longError;
    if (n < d.bytes.size()) {
        // Full: it comes back, and the rest of the SysEx goes on into the next buffer.
        CompleteFilling(*in, nowMs, fx);
        Delivery rest = d;
        rest.bytes.erase(rest.bytes.begin(), rest.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        rest.waited = false;
        m_burst.push_front(std::move(rest));
        return;
    }
    if (d.bytes.back() == 0xF7) {
        CompleteFilling(*in, nowMs, fx);
    }
}

void CPortModel::WaitForBuffer(Delivery d, uint32_t waitMs, uint64_t nowMs, Effects& fx) {
    ++m_counts.sysExWaits;
    if (Logging()) {
        Log(fx, "SysEx waits " + std::to_string(waitMs) + " ms for a buffer: " + Preview(d.bytes));
    }
    // It and everything of the burst behind it go when the wait has ended.
    d.waited = true;
    m_burst.push_front(std::move(d));
    m_burstDueMs = nowMs + waitMs;
    fx.wakeWorker = true;
}

void CPortModel::CompleteFilling(InHandle& in, uint64_t nowMs, Effects& fx) {
    MidiHeader* header = in.queue.front();
    in.queue.pop_front();
    in.filling = false;
    const bool error = in.fillingError;
    in.fillingError = false;
    if (header->dwBytesRecorded > 0) {
        ++m_counts.buffersReturned;
    }
    HandBack(in, header, error ? kMimLongError : kMimLongData, nowMs, fx);
    if (Logging()) {
        Log(fx, "SysEx buffer " + Preview(reinterpret_cast<const uint8_t*>(header->lpData),
                                          header->dwBytesRecorded));
    }
}

// As DeliverToF7 takes buffers: none for the bytes that fit the one being filled.
int CPortModel::LacksToF7(const Delivery& d, uint64_t nowMs) const {
    const InHandle* in = OpenIn(d.inPort);
    if (in == nullptr || !in->started || d.empty) {
        return -1;
    }
    const bool starts = StartsSysEx(d.bytes);
    if (!starts && in->dropping) {
        return -1;
    }
    size_t left = d.bytes.size();
    auto next = in->queue.begin();
    if (in->filling) {
        if (!starts) {
            const MidiHeader& front = **next;
            left -= std::min<size_t>(left, front.dwBufferLength - front.dwBytesRecorded);
        }
        ++next;
    }
    std::vector<uint32_t> lengths;
    for (; next != in->queue.end(); ++next) {
        lengths.push_back((*next)->dwBufferLength);
    }
    for (const Handed& handed : in->deferred) {
        if (handed.atMs < nowMs) {
            lengths.push_back(handed.header->dwBufferLength);
        }
    }
    for (const uint32_t length : lengths) {
        if (left == 0) {
            break;
        }
        left -= std::min<size_t>(left, length);
    }
    return left == 0 ? -1 : d.inPort;
}

} // namespace qvz
