// The input side of the port model: the client's calls, and what arrives at the port.
#include "midi/virtual/PortModel.h"

#include "midi/virtual/DriverHabits.h"
#include "midi/virtual/PortRecords.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qvz {

void CPortModel::Notify(const Handle& handle, uint32_t message, uintptr_t param1, uintptr_t param2,
                        Effects& fx) {
    PortStep step;
    step.notice.target = handle.target;
    step.notice.handle = handle.id;
    step.notice.message = message;
    step.notice.param1 = param1;
    step.notice.param2 = param2;
    fx.steps.push_back(std::move(step));
}

void CPortModel::ReleasePort(std::vector<Port>& ports, const Handle& handle) {
    Port& port = ports[static_cast<size_t>(handle.port)];
    if (port.openHandle == handle.id) {
        port.openHandle = 0;
    }
}

CPortModel::InHandle* CPortModel::OpenIn(int inPort) {
    return const_cast<InHandle*>(std::as_const(*this).OpenIn(inPort));
}

const CPortModel::InHandle* CPortModel::OpenIn(int inPort) const {
    if (!InPortOpen(inPort)) {
        return nullptr;
    }
    auto it = m_in.find(m_inPorts[static_cast<size_t>(inPort)].openHandle);
    return it == m_in.end() || it->second.gone ? nullptr : &it->second;
}

void CPortModel::Admit(InHandle& in, uint64_t nowMs) {
    while (!in.deferred.empty() && in.deferred.front().atMs < nowMs) {
        in.queue.push_back(in.deferred.front().header);
        in.deferred.pop_front();
    }
}

// ---- the client's calls ----

MmResult CPortModel::InOpen(uint32_t deviceId, const CallbackTarget& target, uintptr_t& handle,
                            Effects& fx) {
    int port = 0;
    if (const MmResult result = Claim(m_inPorts, deviceId, handle, port)) {
        return result;
    }
    InHandle& in = AddHandle(m_in, handle, port, target);
    ++m_counts.inOpens;
    Log(fx, "in open");
    if (m_setup.openNotice) {
        Notify(in, kMimOpen, 0, 0, fx);
    }
    return kMmNoError;
}

MmResult CPortModel::InAddBuffer(uintptr_t handle, MidiHeader* header, uint32_t size,
                                 bool insideCallback, uint64_t nowMs) {
    if (insideCallback && !m_setup.callbackMayAddBuffer) {
        ++m_counts.callbackAddViolations;
        return kMmError;
    }
    InHandle* in = nullptr;
    if (const MmResult result = Live(m_in, handle, in)) {
        return result;
    }
    // Whatever the answer, the client has acted on the buffer.
    auto handed = std::find_if(in->withClient.begin(), in->withClient.end(),
                               [header](const Handed& h) { return h.header == header; });
    const bool wasHanded = handed != in->withClient.end();
    const uint64_t handedAtMs = wasHanded ? handed->atMs : 0;
    if (wasHanded) {
        in->withClient.erase(handed);
    }
    if (!ValidHeader(header, size)) {
        return kMmInvalParam;
    }
    const uint32_t flags = Flags(*header);
    if ((flags & kMhdrPrepared) == 0) {
        return kMidiErrUnprepared;
    }
    if ((flags & kMhdrInQueue) != 0) {
        return kMidiErrStillPlaying;
    }
    if (header->lpData == nullptr || header->dwBufferLength == 0) {
        return kMmInvalParam;
    }
    header->dwBytesRecorded = 0;
    SetFlags(*header, kMhdrInQueue, kMhdrDone);
    if (m_setup.deferGiveBacks && !insideCallback && wasHanded && handedAtMs >= nowMs) {
        in->deferred.push_back({header, handedAtMs});
    } else {
        in->queue.push_back(header);
    }
    return kMmNoError;
}

MmResult CPortModel::InStart(uintptr_t handle, uint64_t nowMs, Effects& fx) {
    InHandle* in = nullptr;
    if (const MmResult result = Live(m_in, handle, in)) {
        return result;
    }
    if (!in->started) {
        in->started = true;
        in->startMs = nowMs;
        StartSensing(in->port, nowMs, fx);
    }
    Log(fx, "in start");
    return kMmNoError;
}

MmResult CPortModel::InStop(uintptr_t handle, Effects& fx) {
    InHandle* in = nullptr;
    if (const MmResult result = Live(m_in, handle, in)) {
        return result;
    }
    // Only a SysEx filled to its F7 leaves a partly filled buffer: it comes back as it is.
    if (in->filling) {
        CompleteFilling(*in, in->startMs, fx); // stamped as a reset's: at no time of input
    }
    in->started = false;
    in->withClient.clear();
    Log(fx, "in stop");
    return kMmNoError;
}

MmResult CPortModel::InReset(uintptr_t handle, Effects& fx) {
    InHandle* in = nullptr;
    if (const MmResult result = Live(m_in, handle, in)) {
        return result;
    }
    in->started = false;
    if (Logging()) {
        Log(fx, "in reset, " + std::to_string(in->queue.size()) + " buffers back");
    }
    // The buffers come back inside the call, as WinMM drivers do; one partly filled with a
    // SysEx first, with its bytes.
    if (in->filling) {
        CompleteFilling(*in, in->startMs, fx);
    }
    Admit(*in, UINT64_MAX);
    for (MidiHeader* header : in->queue) {
        header->dwBytesRecorded = 0;
        MarkDone(*header);
        Notify(*in, kMimLongData, reinterpret_cast<uintptr_t>(header), 0, fx);
    }
    in->queue.clear();
    in->withClient.clear();
    return kMmNoError;
}

MmResult CPortModel::InClose(uintptr_t handle, uint64_t nowMs, Effects& fx) {
    auto it = m_in.find(handle);
    if (it == m_in.end()) {
        return kMmInvalHandle;
    }
    InHandle& in = it->second;
    Admit(in, UINT64_MAX);
    const size_t queued = in.gone ? 0 : in.queue.size();
    if (queued > 0) {
        ++m_counts.closedWithQueuedBuffers;
        if (Logging()) {
            Log(fx, "in close with " + std::to_string(queued) + " buffers queued");
        }
        if (m_setup.releaseOnRefusedClose && !(Habits() != nullptr && Habits()->closeKeepsPort)) {
            // The client's handle is gone after this call whatever it returns; the queued
            // buffers are not touched again.
            ReleasePort(m_inPorts, in);
            m_in.erase(it);
            NoteClosed(fx);
        }
        return kMidiErrStillPlaying;
    }
    for (MidiHeader* header : in.queue) { // a gone device drops what it held
        SetFlags(*header, 0, kMhdrInQueue);
    }
    const CallbackTarget target = in.target;
    ReleasePort(m_inPorts, in);
    m_in.erase(it);
    Log(fx, "in close");
    if (m_setup.closeNotice) {
        const uint32_t lateMs = m_setup.habits != nullptr ? m_setup.habits->Habits().closeNoticeMs
                                                          : m_setup.closeNoticeDelayMs;
        Delivery late;
        late.kind = Delivery::Kind::Notice;
        late.notice.target = target;
        late.notice.handle = handle;
        late.notice.message = kMimClose;
        if (lateMs == 0) {
            PortStep step;
            step.notice = late.notice;
            fx.steps.push_back(std::move(step));
        } else {
            // As some drivers do: the notice comes from their own thread, after the call.
            Schedule(nowMs + lateMs, std::move(late), fx);
            if (Logging()) {
                Log(fx, "close notice due in " + std::to_string(lateMs) + " ms");
            }
        }
    }
    NoteClosed(fx);
    return kMmNoError;
}

// ---- what arrives ----

bool CPortModel::InputNow(int inPort, const uint8_t* bytes, size_t length, bool longError,
                          uint64_t nowMs, Effects& fx) {
    return Arrive({inPort, bytes, length, longError, 0, -1, m_setup.rawInput}, nowMs, fx);
}

bool CPortModel::RawInputNow(int inPort, const uint8_t* bytes, size_t length, bool longError,
                             uint64_t nowMs, Effects& fx) {
    return Arrive({inPort, bytes, length, longError, 0, -1, true}, nowMs, fx);
}

void CPortModel::ReportLost(uint64_t note, int fromOutPort, uint64_t nowMs, Effects& fx) {
    if (note == 0) {
        return;
    }
    PortStep step;
    step.kind = PortStep::Kind::Lost;
    step.outPort = fromOutPort;
    step.note = note;
    step.atMs = nowMs;
    fx.steps.push_back(std::move(step));
}

bool CPortModel::Arrive(const Arrival& a, uint64_t nowMs, Effects& fx) {
    if (a.note != 0) {
        PortStep step;
        step.kind = PortStep::Kind::Delivered;
        step.outPort = a.fromOutPort;
        step.note = a.note;
        step.atMs = nowMs;
        fx.steps.push_back(std::move(step));
    }
    InHandle* in = OpenIn(a.inPort);
    if (in == nullptr || !in->started) {
        ++m_counts.lostPortClosed;
        if (Logging()) {
            Log(fx, "reply lost, input not open and started: " + Preview(a.bytes, a.length));
        }
        ReportLost(a.note, a.fromOutPort, nowMs, fx);
        return false;
    }
    if (Logging()) {
        Log(fx, "reply " + Preview(a.bytes, a.length));
    }
    Admit(*in, nowMs);
    if (in->filling && (a.raw || a.length == 0)) {
        CompleteFilling(*in, nowMs, fx); // what it goes into is not the SysEx being filled
    }
    // An empty arrival is a buffer handed back empty, as drivers do.
    if (a.raw || a.length == 0 ||
        (m_setup.habits == nullptr && in->splitter.TakeWholeSysEx(a.bytes, a.length))) {
        const bool whole = FillBuffers(*in, a.bytes, a.length, a.longError, nowMs, fx);
        if (!whole) {
            ReportLost(a.note, a.fromOutPort, nowMs, fx);
        }
        return whole;
    }
    if (m_setup.habits != nullptr) {
        SplitBurst(a, *in, nowMs, fx);
        return true;
    }
    std::vector<InputPiece> pieces;
    in->splitter.Split(a.bytes, a.length, pieces);
    bool whole = true;
    for (const InputPiece& piece : pieces) {
        if (piece.kind == InputPiece::Kind::Short) {
            Notify(*in, kMimData, piece.shortMessage, static_cast<uintptr_t>(nowMs - in->startMs),
                   fx);
        } else if (!FillBuffers(*in, piece.bytes.data(), piece.bytes.size(), a.longError, nowMs,
                                fx)) {
            whole = false;
        }
    }
    if (!whole) {
        ReportLost(a.note, a.fromOutPort, nowMs, fx);
    }
    return whole;
}

bool CPortModel::FillBuffers(InHandle& in, const uint8_t* bytes, size_t length, bool longError,
                             uint64_t nowMs, Effects& fx) {
    size_t done = 0;
    do {
        if (in.queue.empty()) {
            // A real port has nowhere to put SysEx when the client queued no buffer.
            ++m_counts.lostNoBuffer;
            if (Logging()) {
                Log(fx,
                    "reply lost, no buffer queued: " + std::to_string(length - done) + " bytes");
            }
            return false;
        }
        MidiHeader* header = in.queue.front();
        in.queue.pop_front();
        const size_t n = std::min<size_t>(length - done, header->dwBufferLength);
        if (n > 0) {
            std::memcpy(header->lpData, bytes + done, n);
            ++m_counts.buffersReturned;
        }
        header->dwBytesRecorded = static_cast<uint32_t>(n);
        done += n;
        HandBack(in, header, longError ? kMimLongError : kMimLongData, nowMs, fx);
    } while (done < length);
    return true;
}

// A buffer a delivery filled: done, with the client until it adds it again.
void CPortModel::HandBack(InHandle& in, MidiHeader* header, uint32_t message, uint64_t nowMs,
                          Effects& fx) {
    if (FillsToF7() && message == kMimLongError && header->dwBytesRecorded == 0) {
        message = kMimLongData; // as the new Windows MIDI stack reports an empty error buffer
    }
    MarkDone(*header);
    in.withClient.push_back({header, nowMs});
    Notify(in, message, reinterpret_cast<uintptr_t>(header),
           static_cast<uintptr_t>(nowMs - in.startMs), fx);
    fx.steps.back().notice.delivered = true;
}

void CPortModel::ShortNow(int inPort, uint32_t message, uint32_t shortMessage, uint64_t nowMs,
                          Effects& fx) {
    Delivery delivery;
    delivery.kind = Delivery::Kind::Short;
    delivery.inPort = inPort;
    delivery.message = message;
    delivery.shortMessage = shortMessage;
    DeliverShort(delivery, nowMs, fx);
}

void CPortModel::DeliverShort(const Delivery& delivery, uint64_t nowMs, Effects& fx) {
    InHandle* in = OpenIn(delivery.inPort);
    const bool running = in != nullptr && in->started;
    if (delivery.repeatMs != 0) {
        Port& port = m_inPorts[static_cast<size_t>(delivery.inPort)];
        port.sensing = running;
        if (!running) {
            return;
        }
        Delivery again = delivery;
        Schedule(nowMs + delivery.repeatMs, std::move(again), fx);
    }
    if (!running) {
        Log(fx, "short message lost, input not open and started");
        return;
    }
    if (delivery.endsSysEx && in->filling) {
        CompleteFilling(*in, nowMs, fx); // its status byte cut the SysEx short
    }
    Notify(*in, delivery.message, delivery.shortMessage,
           static_cast<uintptr_t>(nowMs - in->startMs), fx);
    Log(fx, "short message");
}

int CPortModel::LacksBuffers(int inPort, const uint8_t* bytes, size_t length, bool raw,
                             uint64_t nowMs) const {
    return Lacks({inPort, bytes, length, false, 0, -1, raw || m_setup.rawInput}, nowMs);
}

int CPortModel::Lacks(const Arrival& a, uint64_t nowMs) const {
    const InHandle* in = OpenIn(a.inPort);
    if (in == nullptr || !in->started || (m_setup.habits != nullptr && !a.raw)) {
        return -1; // lost whatever is queued, or a burst that takes its buffers one by one
    }
    if (in->queue.size() >= std::max<size_t>(a.length, 1)) {
        return -1; // no arrival needs more buffers than it has bytes
    }
    std::vector<size_t> pieces;
    if (a.raw || a.length == 0) {
        pieces.push_back(a.length);
    } else {
        InputSplitter splitter = in->splitter;
        std::vector<InputPiece> split;
        splitter.Split(a.bytes, a.length, split);
        for (const InputPiece& piece : split) {
            if (piece.kind == InputPiece::Kind::SysEx) {
                pieces.push_back(piece.bytes.size());
            }
        }
    }
    std::vector<uint32_t> lengths;
    for (const MidiHeader* header : in->queue) {
        lengths.push_back(header->dwBufferLength);
    }
    for (const Handed& handed : in->deferred) {
        if (handed.atMs < nowMs) {
            lengths.push_back(handed.header->dwBufferLength);
        }
    }
    size_t next = 0;
    for (size_t left : pieces) {
        do { // as FillBuffers takes them
            if (next == lengths.size()) {
                return a.inPort;
            }
            left -= std::min<size_t>(left, lengths[next++]);
        } while (left > 0);
    }
    return -1;
}

size_t CPortModel::HandedBackBefore(int inPort, uint64_t nowMs) const {
    const InHandle* in = OpenIn(inPort);
    if (in == nullptr) {
        return 0;
    }
    return static_cast<size_t>(std::count_if(in->withClient.begin(), in->withClient.end(),
                                             [nowMs](const Handed& h) { return h.atMs < nowMs; }));
}

bool CPortModel::ReturnOldest(int inPort, const MisbehavingReturn& how, Effects& fx) {
    InHandle* in = OpenIn(inPort);
    if (in == nullptr || in->queue.empty()) {
        return false;
    }
    MidiHeader* header = in->queue.front();
    in->queue.pop_front();
    const size_t n = std::min<size_t>(how.bytes.size(), header->dwBufferLength);
    if (n > 0) {
        std::memcpy(header->lpData, how.bytes.data(), n);
    }
    header->dwBytesRecorded = how.claimedBytes;
    if (how.done) {
        MarkDone(*header);
    } else {
        SetFlags(*header, 0, kMhdrInQueue | kMhdrDone);
    }
    Notify(*in, kMimLongData, reinterpret_cast<uintptr_t>(header), 0, fx);
    return true;
}

} // namespace qvz
