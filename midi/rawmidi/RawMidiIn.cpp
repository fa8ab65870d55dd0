// The input side of the rawmidi services: the client's calls, and the reader thread that
// hands the model what each read takes from the device.
#include "midi/rawmidi/RawMidi.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/eventfd.h>
#include <unistd.h>

namespace qvz {

namespace {

uintptr_t IdOf(MidiInHandle handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

} // namespace

uint32_t CRawMidi::InGetNumDevs() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.InCount();
}

MmResult CRawMidi::InGetDevCaps(uint32_t deviceId, MidiInCaps* caps) {
    return PortCaps(RawDirection::In, deviceId, caps == nullptr ? nullptr : &caps->szPname);
}

MmResult CRawMidi::InOpen(MidiInHandle* handle, uint32_t deviceId, MidiInProc callback,
                          uintptr_t instance) {
    Lock lock(m_mutex);
    if (handle == nullptr) {
        return kMmInvalParam;
    }
    const int index = VisibleEntry(RawDirection::In, deviceId);
    if (index < 0) {
        return kMmBadDeviceId;
    }
    const Entry& entry = m_entries[static_cast<size_t>(index)];
    if (m_model.InPortOpen(entry.modelPort)) {
        return kMmAllocated;
    }
    auto input = std::make_unique<OpenInput>();
    input->entry = static_cast<size_t>(index);
    input->stream = OpenStream(entry, m_inProblem);
    if (!input->stream) {
        return m_inProblem.result;
    }
    input->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (input->wakeFd < 0) {
        m_inProblem = {kMmNoMem, "no event for the reader"};
        return kMmNoMem;
    }
    CallbackTarget target;
    target.callback = reinterpret_cast<uintptr_t>(callback);
    target.instance = instance;
    Effects fx;
    if (const MmResult result = m_model.InOpen(deviceId, target, input->handle, fx)) {
        ::close(input->wakeFd);
        return result;
    }
    *handle = reinterpret_cast<MidiInHandle>(input->handle);
    OpenInput& open = *input;
    m_inputs[open.handle] = std::move(input);
    open.reader = std::thread([this, &open] { ReadLoop(open); });
    CarryOut(lock, fx); // the open notice comes inside the call
    return kMmNoError;
}

MmResult CRawMidi::InStart(MidiInHandle handle) {
    Lock lock(m_mutex);
    Effects fx;
    const MmResult result = m_model.InStart(IdOf(handle), NowMs(), fx);
    CarryOut(lock, fx);
    return result;
}

MmResult CRawMidi::InStop(MidiInHandle handle) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    Effects fx;
    const MmResult result = m_model.InStop(IdOf(handle), fx);
    m_changed.notify_all();
    return result;
}

MmResult CRawMidi::InReset(MidiInHandle handle) {
    Lock lock(m_mutex);
    if (const MmResult state = m_model.InState(IdOf(handle))) {
        return state;
    }
    WaitForCallbacks(lock, IdOf(handle));
    Effects fx;
    const MmResult result = m_model.InReset(IdOf(handle), fx);
    m_changed.notify_all();
    CarryOut(lock, fx); // the buffers come back inside the call
    return result;
}

MmResult CRawMidi::InClose(MidiInHandle handle) {
    Lock lock(m_mutex);
    if (!m_model.KnowsIn(IdOf(handle))) {
        return kMmInvalHandle;
    }
    const auto open = m_inputs.find(IdOf(handle));
    if (open != m_inputs.end() && open->second->reader.get_id() == std::this_thread::get_id()) {
        return kMmError; // from inside its own callback: the reader cannot wait for itself
    }
    WaitForCallbacks(lock, IdOf(handle));
    Effects fx;
    if (const MmResult result = m_model.InClose(IdOf(handle), NowMs(), fx)) {
        return result;
    }
    std::unique_ptr<OpenInput> input;
    if (auto it = m_inputs.find(IdOf(handle)); it != m_inputs.end()) {
        input = std::move(it->second);
        m_inputs.erase(it);
    }
    m_changed.notify_all();
    lock.unlock();
    StopReader(std::move(input)); // nothing of the device reaches the client after this
    lock.lock();
    CarryOut(lock, fx);
    return kMmNoError;
}

MmResult CRawMidi::InPrepareHeader(MidiInHandle handle, MidiHeader* header, uint32_t size) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.InPrepare(IdOf(handle), header, size);
}

MmResult CRawMidi::InUnprepareHeader(MidiInHandle handle, MidiHeader* header, uint32_t size) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.InUnprepare(IdOf(handle), header, size);
}

MmResult CRawMidi::InAddBuffer(MidiInHandle handle, MidiHeader* header, uint32_t size) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const MmResult result = m_model.InAddBuffer(IdOf(handle), header, size, t_callbackDepth > 0);
    m_changed.notify_all();
    return result;
}

// ---- the reader ----

void CRawMidi::StopReader(std::unique_ptr<OpenInput> input) {
    if (!input) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        input->stop = true;
        m_changed.notify_all();
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(input->wakeFd, &one, sizeof one);
    if (input->reader.joinable()) {
        input->reader.join();
    }
    ::close(input->wakeFd);
}

void CRawMidi::ReadLoop(OpenInput& input) {
    std::vector<uint8_t> bytes(std::max<size_t>(m_setup.readBytes, 1));
    for (;;) {
        std::vector<pollfd> fds = input.stream->PollFds();
        const size_t deviceFds = fds.size();
        fds.push_back(pollfd{input.wakeFd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break; // cannot wait for the device: treated as gone
        }
        if (fds.back().revents != 0) {
            return; // closed
        }
        fds.resize(deviceFds);
        const short revents = input.stream->Revents(fds);
        if (revents == 0) {
            continue;
        }
        const RawIo io = input.stream->Read(bytes.data(), bytes.size());
        if (io.status == RawIo::Status::Done) {
            Deliver(input, bytes.data(), io.bytes);
            continue;
        }
        if (io.status == RawIo::Status::WouldBlock && (revents & (POLLERR | POLLHUP)) == 0) {
            continue;
        }
        break; // gone, or an error that would come again at every read
    }
    Vanished(input.entry);
}

void CRawMidi::Deliver(OpenInput& input, const uint8_t* bytes, size_t length) {
    // One read may hold more replies than the client has buffers queued, each wanting one of
    // its own: it goes to the model in stretches that end at a SysEx's F7 (where the port cuts
    // anyway), each waiting for its buffers.
    for (size_t begin = 0; begin < length;) {
        const uint8_t* end =
            static_cast<const uint8_t*>(std::memchr(bytes + begin, 0xF7, length - begin));
        const size_t stretch =
            end != nullptr ? static_cast<size_t>(end - bytes) + 1 - begin : length - begin;
        DeliverStretch(input, bytes + begin, stretch);
        begin += stretch;
    }
    Lock lock(m_mutex);
    const ByteObserver observer = m_readObserver;
    lock.unlock();
    if (observer) {
        observer(bytes, length);
    }
}

void CRawMidi::DeliverStretch(OpenInput& input, const uint8_t* bytes, size_t length) {
    Lock lock(m_mutex);
    const int port = m_entries[input.entry].modelPort;
    // Too few buffers queued for these bytes while the client holds some it was handed: it is
    // giving them back from a thread of its own, which a burst of reads can outrun. The kernel
    // keeps what arrives meanwhile.
    auto owed = [&] {
        return !input.stop && m_model.LacksBuffers(port, bytes, length, false, NowMs()) >= 0 &&
               m_model.HandedBackBefore(port, UINT64_MAX) > 0;
    };
    if (owed() && !m_changed.wait_for(lock, m_setup.giveBackWait, [&] { return !owed(); })) {
        ++m_giveBackWaitsExceeded;
    }
    Effects fx;
    m_model.InputNow(port, bytes, length, false, NowMs(), fx);
    CarryOut(lock, fx);
}

} // namespace qvz
