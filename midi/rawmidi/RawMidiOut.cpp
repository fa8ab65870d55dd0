// The output side of the rawmidi services: the client's calls, and each message written to
// the device whole.
#include "midi/rawmidi/RawMidi.h"

#include <cerrno>
#include <cstring>

namespace qvz {

namespace {

uintptr_t IdOf(MidiOutHandle handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

} // namespace

uint32_t CRawMidi::OutGetNumDevs() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.OutCount();
}

MmResult CRawMidi::OutGetDevCaps(uint32_t deviceId, MidiOutCaps* caps) {
    return PortCaps(RawDirection::Out, deviceId, caps == nullptr ? nullptr : &caps->szPname);
}

MmResult CRawMidi::OutOpen(MidiOutHandle* handle, uint32_t deviceId) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (handle == nullptr) {
        return kMmInvalParam;
    }
    // The device id counts present ports alone, while the index counts all of m_entries, so the
    // two can differ: with the first output entry absent, id 0 names the second.
    const int index = VisibleEntry(RawDirection::Out, deviceId);
    if (index < 0) {
        return kMmBadDeviceId;
    }
    const Entry& entry = m_entries[static_cast<size_t>(index)];
    // Asked before the device is touched, so a second open of the port answers kMmAllocated
    // without trying the stream.
    if (m_model.OutPortOpen(entry.modelPort)) {
        return kMmAllocated;
    }
    auto output = std::make_shared<OpenOutput>();
    output->entry = static_cast<size_t>(index);
    // The stream comes first, so a device that fails to open leaves nothing open in the model. If
    // the model then refuses, the local pointer drops the stream on return.
    output->stream = OpenStream(entry, m_outProblem);
    if (!output->stream) {
        return m_outProblem.result;
    }
    uintptr_t id = 0;
    Effects fx; // the output port's notices go nowhere: it was opened with CALLBACK_NULL
    if (const MmResult result = m_model.OutOpen(deviceId, CallbackTarget{}, id, fx)) {
        return result;
    }
    m_outputs[id] = std::move(output);
    *handle = reinterpret_cast<MidiOutHandle>(id);
    return kMmNoError;
}

MmResult CRawMidi::OutPrepareHeader(MidiOutHandle handle, MidiHeader* header, uint32_t size) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.OutPrepare(IdOf(handle), header, size);
}

MmResult CRawMidi::OutUnprepareHeader(MidiOutHandle handle, MidiHeader* header, uint32_t size) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.OutUnprepare(IdOf(handle), header, size);
}

MmResult CRawMidi::OutLongMsg(MidiOutHandle handle, MidiHeader* header, uint32_t size) {
    Lock lock(m_mutex);
    Effects fx;
    if (const MmResult result = m_model.OutLongMsg(IdOf(handle), header, size, NowMs(), fx)) {
        return result;
    }
    const auto it = m_outputs.find(IdOf(handle));
    if (it == m_outputs.end()) {
        return kMmInvalHandle;
    }
    // A reference of its own keeps the stream alive through the unlocked write, even if OutClose
    // erases the map entry meanwhile.
    const std::shared_ptr<OpenOutput> output = it->second;
    // The message as it left the client's buffer, which is done with once the call returns.
    std::vector<uint8_t> message;
    for (PortStep& step : fx.steps) {
        if (step.kind == PortStep::Kind::ToPeer) {
            message = std::move(step.bytes);
        }
    }
    // A write may block for up to writeWait, and holding the lock that long would stall the
    // readers and every other call that needs it. It is retaken only to record the problem.
    lock.unlock();
    const RawIo io = WriteWhole(*output->stream, message.data(), message.size());
    if (io.status == RawIo::Status::Done) {
        return kMmNoError;
    }
    if (io.status == RawIo::Status::Gone) {
        Vanished(output->entry);
    }
    lock.lock();
    const MmResult result = io.status == RawIo::Status::Gone ? kMmNoDriver : kMmError;
    m_outProblem = {result, io.error == ETIMEDOUT
                                ? "the device took no more bytes for " +
                                      std::to_string(m_setup.writeWait.count()) + " ms"
                                : std::string(std::strerror(io.error))};
    return result;
}

MmResult CRawMidi::OutReset(MidiOutHandle handle) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    Effects fx;
    // Only the model is reset: a write already under way in OutLongMsg carries on.
    return m_model.OutReset(IdOf(handle), fx);
}

MmResult CRawMidi::OutClose(MidiOutHandle handle) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    Effects fx;
    if (const MmResult result = m_model.OutClose(IdOf(handle), fx)) {
        return result;
    }
    // Drops the map's reference only. A write still running holds another, and the stream goes
    // when that one ends.
    m_outputs.erase(IdOf(handle));
    return kMmNoError;
}

// One deadline covers the whole message and partial writes do not extend it. Of 300 bytes, a Write
// that takes 128 leaves done at 128, and the next offers the remaining 172. A length of 0 is Done
// at once.
RawIo CRawMidi::WriteWhole(IRawStream& stream, const uint8_t* bytes, size_t length) {
    const auto deadline = std::chrono::steady_clock::now() + m_setup.writeWait;
    size_t done = 0;
    while (done < length) {
        const RawIo io = stream.Write(bytes + done, length - done);
        if (io.status == RawIo::Status::Done) {
            done += io.bytes;
            continue;
        }
        if (io.status != RawIo::Status::WouldBlock) {
            return io;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Less than a whole millisecond left counts as 0 and ends the wait. This also keeps poll's
        // timeout positive, since a negative one would wait without limit.
        if (left.count() <= 0) {
            return {RawIo::Status::Failed, done, ETIMEDOUT};
        }
        // The result of poll is not needed: ready, timed out or interrupted, the loop tries Write
        // again and then checks the deadline.
        std::vector<pollfd> fds = stream.PollFds();
        ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    }
    return {RawIo::Status::Done, done, 0};
}

} // namespace qvz
