// The rawmidi services as a whole: the ports of each direction and their presence, the watch
// of the device lists, and how the model's notices are carried out. The services are in
// RawMidiIn.cpp and RawMidiOut.cpp.
#include "midi/rawmidi/RawMidi.h"

#include "midi/MmResultText.h"
#include "midi/PortName.h"
#include "midi/rawmidi/FdStream.h"

#include <algorithm>
#include <cerrno>

namespace qvz {

// Counts the callbacks running on this thread. It is per thread so that WaitForCallbacks skips its
// wait only for a call made from within a callback, while other threads still wait.
thread_local int CRawMidi::t_callbackDepth = 0;

namespace {

bool IsPath(const std::string& id) {
    return id.find('/') != std::string::npos;
}

bool HasDirection(const RawPortInfo& port, RawDirection direction) {
    return direction == RawDirection::In ? port.input : port.output;
}

} // namespace

CRawMidi::CRawMidi(RawMidiSetup setup)
    : m_setup(std::move(setup)), m_start(std::chrono::steady_clock::now()) {
    if (m_setup.in) {
        AddEntry(RawDirection::In, m_setup.in->id, {}, m_setup.in->shownAs);
    }
    if (m_setup.out) {
        AddEntry(RawDirection::Out, m_setup.out->id, {}, m_setup.out->shownAs);
    }
    // Looked at before the watch thread starts, so ports already there are found by the time the
    // constructor returns.
    CheckDevices();
    m_watch = std::thread([this] { WatchLoop(); });
}

CRawMidi::~CRawMidi() {
    {
        // Set under the mutex, or WatchLoop could test the flag, miss the notification and sleep
        // for another period.
        const std::lock_guard<std::mutex> lock(m_watchMutex);
        m_watchStop = true;
    }
    m_watchWake.notify_all();
    m_watch.join();
    // A client that never closed its ports: their readers end before anything they use.
    std::map<uintptr_t, std::unique_ptr<OpenInput>> inputs;
    {
        // Taken out of the map first, so that StopReader runs without m_mutex, which CarryOut
        // takes again after a callback.
        const std::lock_guard<std::mutex> lock(m_mutex);
        inputs.swap(m_inputs);
    }
    for (auto& [handle, input] : inputs) {
        StopReader(std::move(input));
    }
}

void CRawMidi::SetDeviceChangeListener(std::function<void()> listener) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_deviceChange = std::move(listener);
}

void CRawMidi::SetReadObserver(ByteObserver observer) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_readObserver = std::move(observer);
}

PortCounts CRawMidi::Counts() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.Counts();
}

size_t CRawMidi::GiveBackWaitsExceeded() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_giveBackWaitsExceeded;
}

uint64_t CRawMidi::NowMs() const {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - m_start)
                                     .count());
}

uint32_t CRawMidi::TimeGetTime() {
    // Keeps the low 32 bits: after 4294967296 ms, about 49.7 days, the count starts again at 0.
    return static_cast<uint32_t>(NowMs());
}

std::string CRawMidi::InErrorText(MmResult result) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // The detail is added only for the result it belongs to. With kMmAllocated and "Device or
    // resource busy: hw:1,0,0" kept, asking for kMmAllocated gives both texts and asking for
    // kMmError just the general one.
    const bool ours = result == m_inProblem.result && !m_inProblem.text.empty();
    return MmResultText(result) + (ours ? " (" + m_inProblem.text + ")" : "");
}

std::string CRawMidi::OutErrorText(MmResult result) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const bool ours = result == m_outProblem.result && !m_outProblem.text.empty();
    return MmResultText(result) + (ours ? " (" + m_outProblem.text + ")" : "");
}

// ---- ports and their presence ----

MmResult CRawMidi::PortCaps(RawDirection direction, uint32_t deviceId,
                            char (*pname)[kMaxPnameLen]) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::string name;
    // kMmNoError is 0, so the branch is taken on failure alone. An unknown device number is thus
    // reported before a null record.
    if (const MmResult result = direction == RawDirection::In ? m_model.InName(deviceId, name)
                                                              : m_model.OutName(deviceId, name)) {
        return result;
    }
    if (pname == nullptr) {
        return kMmInvalParam;
    }
    SetPortName(*pname, name);
    return kMmNoError;
}

// Adds the port to the model and to m_entries together, so both keep the same order, which
// VisibleEntry relies on. The id opens the port, the name recognises it in later listings and
// shownAs is what the model gets.
void CRawMidi::AddEntry(RawDirection direction, const std::string& id, const std::string& name,
                        const std::string& shownAs) {
    Entry entry;
    entry.direction = direction;
    entry.id = id;
    entry.isPath = IsPath(id);
    entry.name = name;
    // Absent until the lists are looked at.
    entry.modelPort = direction == RawDirection::In ? m_model.AddInPort(shownAs, false)
                                                    : m_model.AddOutPort(shownAs, 0, false);
    m_entries.push_back(std::move(entry));
}

void CRawMidi::SetPresence(Entry& entry, bool present) {
    entry.direction == RawDirection::In ? m_model.SetInPortPresent(entry.modelPort, present)
                                        : m_model.SetOutPortPresent(entry.modelPort, present);
}

// Copies the paths under the lock and looks at the files after letting it go, so a slow file
// system cannot hold up calls that need m_mutex.
CRawMidi::Listing CRawMidi::Gather() {
    Listing listing;
    std::vector<std::string> paths;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const Entry& entry : m_entries) {
            if (entry.isPath) {
                paths.push_back(entry.id);
            }
        }
    }
    for (const std::string& path : paths) {
        listing.identities[path] = PathIdentity(path);
    }
    return listing;
}

void CRawMidi::CheckDevices() {
    // Held for the whole look, so two threads cannot apply their listings out of order. m_mutex is
    // taken inside it, so code that holds m_mutex must not call CheckDevices.
    const std::lock_guard<std::mutex> looking(m_checkMutex); // the watch's and a caller's
    Listing listing = Gather();
    std::string signature = m_setup.system != nullptr ? m_setup.system->Signature() : "";
    for (const auto& [path, identity] : listing.identities) {
        signature += path + "=" + identity + "\n";
    }
    // An unchanged signature spares the full listing, and leaves a port that Vanished has marked
    // as it is.
    if (m_looked && signature == m_signature) {
        return;
    }
    const bool first = !m_looked;
    m_looked = true;
    m_signature = signature;
    if (m_setup.system != nullptr) {
        std::string problem; // a list that cannot be read holds no ports
        listing.ports = m_setup.system->ListPorts(problem);
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        Apply(listing);
    }
    // The first look sets the starting state and is told to no one. Later ones are told after
    // m_mutex is released, as NotifyDeviceChange takes it itself.
    if (!first) {
        NotifyDeviceChange();
    }
}

void CRawMidi::Apply(const Listing& listing) {
    // Updates one entry and then the model. The old presence is read before the fields change, and
    // the model is told of a change, or again of an unlisted port. Entries are kept when their
    // port goes, so the order shared with the model holds.
    auto settle = [&](Entry& entry, bool listed, const std::string& identity) {
        const bool was = entry.Present();
        entry.listed = listed;
        entry.identity = identity;
        if (!listed) {
            entry.goneAt.reset(); // seen gone: what comes back is a device anew
        }
        if (entry.Present() != was || !listed) {
            SetPresence(entry, entry.Present());
        }
    };
    for (Entry& entry : m_entries) {
        if (entry.isPath) {
            const auto it = listing.identities.find(entry.id);
            const std::string identity = it != listing.identities.end() ? it->second : "";
            settle(entry, !identity.empty(), identity);
            continue;
        }
        // A picked entry matches by id and direction, as its name is empty. Others must match the
        // name too: when hw:1,0,0 changes from "A" to "B", entry "A" goes absent and the loop
        // below adds "B" unless it is already known.
        const bool picked =
            (entry.direction == RawDirection::In ? m_setup.in : m_setup.out).has_value();
        const auto port =
            std::find_if(listing.ports.begin(), listing.ports.end(), [&](const RawPortInfo& p) {
                return p.id == entry.id && HasDirection(p, entry.direction) &&
                       (picked || p.name == entry.name);
            });
        const bool listed = port != listing.ports.end();
        settle(entry, listed, listed ? port->identity : std::string());
    }
    // New ports of the directions without a pick join their lists.
    for (const RawDirection direction : {RawDirection::In, RawDirection::Out}) {
        if ((direction == RawDirection::In ? m_setup.in : m_setup.out).has_value()) {
            continue;
        }
        for (const RawPortInfo& port : listing.ports) {
            const bool known =
                std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
                    return entry.direction == direction && entry.id == port.id &&
                           entry.name == port.name;
                });
            if (HasDirection(port, direction) && !known) {
                AddEntry(direction, port.id, port.name, port.name);
                settle(m_entries.back(), true, port.identity);
            }
        }
    }
}

int CRawMidi::VisibleEntry(RawDirection direction, uint32_t deviceId) const {
    // The model counts its present ports in the order they were added, as the entries are.
    uint32_t seen = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& entry = m_entries[i];
        // The count moves only for present entries of this direction, as the tests before it fail
        // first. With inputs present, absent, present and no outputs between them, device 1 gives
        // index 2.
        if (entry.direction == direction && entry.Present() && seen++ == deviceId) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::unique_ptr<IRawStream> CRawMidi::OpenStream(const Entry& entry, Problem& problem) {
    RawOpenError error;
    std::unique_ptr<IRawStream> stream;
    if (entry.isPath) {
        stream = OpenFdStream(entry.id, entry.direction, error);
    } else if (m_setup.system != nullptr) {
        stream = m_setup.system->Open(entry.id, entry.direction, error);
    } else {
        error = {ENODEV, "no system ports: " + entry.id};
    }
    // Port in use, port missing and the rest are told apart: EBUSY gives kMmAllocated, ENODEV
    // kMmBadDeviceId, and EACCES ends at kMmError. The problem is left untouched when the open
    // succeeds.
    if (!stream) {
        problem.text = error.text;
        problem.result = error.error == EBUSY ? kMmAllocated
                         : error.error == ENOENT || error.error == ENODEV || error.error == ENXIO
                             ? kMmBadDeviceId
                             : kMmError;
    }
    return stream;
}

void CRawMidi::Vanished(size_t index) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const std::string id = m_entries[index].id;
        bool told = true;
        // The device goes with both its directions.
        for (Entry& entry : m_entries) {
            // Input and output entries of one id go together. If both streams report the loss, the
            // second finds nothing present and returns, so the listener hears of it once.
            if (entry.id == id && entry.Present()) {
                // Ties the absence to this identity until Apply finds the port unlisted and clears
                // it.
                entry.goneAt = entry.identity;
                SetPresence(entry, false);
                told = false;
            }
        }
        if (told) {
            return;
        }
        m_changed.notify_all();
    }
    NotifyDeviceChange();
    {
        const std::lock_guard<std::mutex> lock(m_watchMutex);
        m_watchNow = true;
    }
    m_watchWake.notify_all();
}

void CRawMidi::NotifyDeviceChange() {
    std::function<void()> listener;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Copied so that the call runs without m_mutex and the listener can use the services. A
        // listener replaced meanwhile may still get this one call.
        listener = m_deviceChange;
    }
    if (listener) {
        listener();
    }
}

void CRawMidi::WatchLoop() {
    std::unique_lock<std::mutex> lock(m_watchMutex);
    while (!m_watchStop) {
        m_watchWake.wait_for(lock, m_setup.watchPeriod,
                             [this] { return m_watchStop || m_watchNow; });
        if (m_watchStop) {
            break;
        }
        // Cleared before the look: a port that vanishes during it sets the flag again and gets a
        // look of its own.
        m_watchNow = false;
        lock.unlock();
        CheckDevices();
        lock.lock();
    }
}

// ---- the model's effects ----

void CRawMidi::CarryOut(Lock& lock, Effects& fx) {
    for (const PortStep& step : fx.steps) {
        // The other steps concern peers and the device list, which these ports do not model.
        if (step.kind != PortStep::Kind::Notice || step.notice.target.callback == 0) {
            continue;
        }
        const Notice& notice = step.notice;
        const uintptr_t handle = notice.handle;
        // Marked before the lock goes, or WaitForCallbacks could find no callback running in the
        // gap and return too early.
        m_callbacks.Begin(handle);
        // The callback may call services that take this mutex. The steps are walked with the lock
        // released, so fx must be the caller's own.
        lock.unlock();
        ++t_callbackDepth;
        reinterpret_cast<MidiInProc>(notice.target.callback)(reinterpret_cast<MidiInHandle>(handle),
                                                             notice.message, notice.target.instance,
                                                             notice.param1, notice.param2);
        --t_callbackDepth;
        lock.lock();
        m_callbacks.End(handle);
        m_changed.notify_all();
    }
    fx.steps.clear();
}

void CRawMidi::WaitForCallbacks(Lock& lock, uintptr_t handle) {
    // A reset or close waits for the reader's callbacks, so that no header reaches the client
    // after the call returned. Not inside a callback: that would hang.
    if (t_callbackDepth > 0) {
        return;
    }
    // The wait gives up the lock, which CarryOut needs to record the end of its callback and
    // notify.
    m_changed.wait(lock, [&] { return !m_callbacks.Running(handle); });
}

} // namespace qvz
