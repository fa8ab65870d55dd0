#pragma once

#include "midi/MidiServices.h"
#include "midi/rawmidi/RawStream.h"
#include "midi/virtual/CallbacksInFlight.h"
#include "midi/virtual/PortModel.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qvz {

// The port a direction is to use, shown under a name of the caller's (the installer's own),
// alone in that direction's list: an id of the system's ("hw:1,0,0") or a path (anything with
// a '/').
struct RawPortPick {
    std::string id;
    std::string shownAs;
};

struct RawMidiSetup {
    // The system's ports, listed by their own names in a direction without a pick. Null: the
    // picks alone. Not owned; it must outlive the services.
    IRawPortSystem* system = nullptr;
    std::optional<RawPortPick> in;
    std::optional<RawPortPick> out;
    // How often the device lists are looked at for a change.
    std::chrono::milliseconds watchPeriod{500};
    // Longest wait of input for the client to give its buffers back, when a read finds too few
    // queued; past it the bytes find none and are lost, as at a real port.
    std::chrono::milliseconds giveBackWait{2000};
    // Longest wait for a device to take the whole of a message.
    std::chrono::milliseconds writeWait{5000};
    // What one read takes at most: more than the replies a kernel holds at once.
    size_t readBytes = 4096;
};

// The MIDI services over the system's rawmidi ports (ALSA, or a file descriptor on a path):
// a face over the one port model (midi/virtual/PortModel.h), which keeps the client's headers
// and buffers and cuts what arrives as a port cuts it. Each open input has a reader thread
// that hands the model every stretch of bytes it reads, as a delivery, and carries out the
// callbacks with the lock released; each output message is written to the device whole
// before OutLongMsg returns. Opens, resets and closes follow the model: the open and close
// notices come inside the calls, a reset returns the queued buffers inside it, and the
// callback may not give buffers back (as on the strictest platform).
//
// A port that vanishes (its device unplugged, the other end of a terminal closed, seen by a
// read or a write that finds it gone, or by the device lists) leaves the lists, its handles
// answer as a gone driver's do (kMmNoDriver, the close alone), and the device-change listener
// is called, as the system tells a window. The lists are looked at every watchPeriod.
class CRawMidi final : public IMidiServices {
public:
    using ByteObserver = std::function<void(const uint8_t* bytes, size_t length)>;

    explicit CRawMidi(RawMidiSetup setup);
    ~CRawMidi() override;
    CRawMidi(const CRawMidi&) = delete;
    CRawMidi& operator=(const CRawMidi&) = delete;

    // Called, with no lock held and on a thread of the services, when the device lists
    // changed.
    void SetDeviceChangeListener(std::function<void()> listener);
    // Called on an input's reader thread with each stretch of bytes it read from the device,
    // once the client has been called back for them.
    void SetReadObserver(ByteObserver observer);
    // Looks at the device lists now, as the watch does.
    void CheckDevices();
    PortCounts Counts() const;
    // Reads that waited the whole give-back wait for buffers that never came back.
    size_t GiveBackWaitsExceeded() const;

    // IMidiServices
    uint32_t InGetNumDevs() override;
    MmResult InGetDevCaps(uint32_t deviceId, MidiInCaps* caps) override;
    MmResult InOpen(MidiInHandle* handle, uint32_t deviceId, MidiInProc callback,
                    uintptr_t instance) override;
    MmResult InStart(MidiInHandle handle) override;
    MmResult InStop(MidiInHandle handle) override;
    MmResult InReset(MidiInHandle handle) override;
    MmResult InClose(MidiInHandle handle) override;
    MmResult InPrepareHeader(MidiInHandle handle, MidiHeader* header, uint32_t size) override;
    MmResult InUnprepareHeader(MidiInHandle handle, MidiHeader* header, uint32_t size) override;
    MmResult InAddBuffer(MidiInHandle handle, MidiHeader* header, uint32_t size) override;
    uint32_t OutGetNumDevs() override;
    MmResult OutGetDevCaps(uint32_t deviceId, MidiOutCaps* caps) override;
    MmResult OutOpen(MidiOutHandle* handle, uint32_t deviceId) override;
    MmResult OutPrepareHeader(MidiOutHandle handle, MidiHeader* header, uint32_t size) override;
    MmResult OutUnprepareHeader(MidiOutHandle handle, MidiHeader* header, uint32_t size) override;
    MmResult OutLongMsg(MidiOutHandle handle, MidiHeader* header, uint32_t size) override;
    MmResult OutReset(MidiOutHandle handle) override;
    MmResult OutClose(MidiOutHandle handle) override;
    uint32_t TimeGetTime() override;
    std::string InErrorText(MmResult result) override;
    std::string OutErrorText(MmResult result) override;

private:
    using Lock = std::unique_lock<std::mutex>;

    // One port of a direction's list, mirrored in the model as its port `modelPort`.
    struct Entry {
        RawDirection direction = RawDirection::In;
        int modelPort = 0;
        std::string id;
        bool isPath = false;
        std::string name; // as the system lists it
        bool listed = false;
        std::string identity; // what stands for the device now (RawPortInfo::identity)
        // The device was found gone while this stood there: absent until that changes.
        std::optional<std::string> goneAt;
        bool Present() const { return listed && !(goneAt && *goneAt == identity); }
    };
    struct OpenInput {
        uintptr_t handle = 0;
        size_t entry = 0;
        std::unique_ptr<IRawStream> stream;
        int wakeFd = -1; // an eventfd: the reader ends
        bool stop = false;
        std::thread reader;
    };
    struct OpenOutput {
        size_t entry = 0;
        std::unique_ptr<IRawStream> stream;
    };
    // Why the last open or write of a direction failed, in the system's words.
    struct Problem {
        MmResult result = kMmNoError;
        std::string text;
    };

    // Ports and their presence (RawMidi.cpp).
    MmResult PortCaps(RawDirection direction, uint32_t deviceId, char (*pname)[kMaxPnameLen]);
    void AddEntry(RawDirection direction, const std::string& id, const std::string& name,
                  const std::string& shownAs);
    // What the lists hold now, gathered with no lock held.
    struct Listing {
        std::vector<RawPortInfo> ports;
        std::map<std::string, std::string> identities; // of the paths, by path
    };
    Listing Gather();
    // Brings the entries and the model up to `listing`.
    void Apply(const Listing& listing);
    void SetPresence(Entry& entry, bool present);
    // The entry the client's device id names, counting only present ports; -1 for none.
    int VisibleEntry(RawDirection direction, uint32_t deviceId) const;
    std::unique_ptr<IRawStream> OpenStream(const Entry& entry, Problem& problem);
    // A read or a write found the device gone.
    void Vanished(size_t entry);
    void NotifyDeviceChange();
    void WatchLoop();
    uint64_t NowMs() const;

    // Carrying out the model's effects (RawMidi.cpp): each notice with the lock released.
    void CarryOut(Lock& lock, Effects& fx);
    void WaitForCallbacks(Lock& lock, uintptr_t handle);

    // Input (RawMidiIn.cpp).
    void ReadLoop(OpenInput& input);
    void Deliver(OpenInput& input, const uint8_t* bytes, size_t length);
    void DeliverStretch(OpenInput& input, const uint8_t* bytes, size_t length);
    void StopReader(std::unique_ptr<OpenInput> input);

    // Output (RawMidiOut.cpp).
    RawIo WriteWhole(IRawStream& stream, const uint8_t* bytes, size_t length);

    static thread_local int t_callbackDepth;

    RawMidiSetup m_setup;
    const std::chrono::steady_clock::time_point m_start;

    mutable std::mutex m_mutex;
    // Callbacks ended, buffers given back, inputs stopped or closed: what the waits wait for.
    std::condition_variable m_changed;
    CPortModel m_model;
    std::vector<Entry> m_entries;
    std::map<uintptr_t, std::unique_ptr<OpenInput>> m_inputs;
    std::map<uintptr_t, std::shared_ptr<OpenOutput>> m_outputs;
    CallbacksInFlight m_callbacks;
    size_t m_giveBackWaitsExceeded = 0;
    Problem m_inProblem;
    Problem m_outProblem;
    std::function<void()> m_deviceChange;
    ByteObserver m_readObserver;

    std::mutex m_checkMutex;
    bool m_looked = false;   // the lists have been looked at once
    std::string m_signature; // of the lists last looked at
    std::mutex m_watchMutex;
    std::condition_variable m_watchWake;
    bool m_watchStop = false;
    bool m_watchNow = false;
    std::thread m_watch;
};

} // namespace qvz
