#pragma once

#include "midi/MidiServices.h"
#include "testing/peer/Peer.h"
#include "midi/virtual/InputSplitter.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvz::vmidi {

class HabitDice;

// Whom DriverCallback is to call, as the open description gave it.
struct CallbackTarget {
    uintptr_t callback = 0;
    uint32_t kind = 0; // the DriverCallback flags: the callback type of the open flags
    uintptr_t handle = 0;
    uintptr_t instance = 0;
};

struct Notice {
    CallbackTarget target;
    uint32_t message = 0;
    uintptr_t param1 = 0;
    uintptr_t param2 = 0;
};

// What one call leaves for its caller to do after the driver's lock is released: the client is
// never called back, nor a file written, with the lock held.
struct Effects {
    std::vector<Notice> notices;
    std::vector<std::string> log;
    bool wakeWorker = false;   // deliveries were scheduled
    bool deviceChange = false; // the ports vanished or came back
    bool portsClosed = false;  // the last open port was closed: time to write the dump
};

struct PortSetup {
    bool inPresent = true;
    bool outPresent = true;
    // Time a message takes to leave the output port; 0 completes it inside the send call.
    uint32_t sendMicrosPerByte = 0;
    // Time from an input close to its close notice, which then comes from the worker; 0 sends
    // it inside the close.
    uint32_t closeNoticeDelayMs = 0;
    // A seed's habits (DriverHabits.h): bursts, short messages, empty and error buffers, late
    // close notices, stalled output. Null: the plain driver. Not owned.
    HabitDice* habits = nullptr;
};

struct DriverCounts {
    uint32_t inOpens = 0;
    uint32_t outOpens = 0;
    uint32_t messages = 0;                 // long messages that reached the peer
    std::map<uint16_t, uint32_t> requests; // by command << 8 | sub-command
    uint32_t buffersReturned = 0;          // input buffers returned with bytes
    uint32_t lostNoBuffer = 0;             // replies (or parts) that found no buffer
    uint32_t lostPortClosed = 0;           // replies that found the port closed
    uint32_t overwrittenWhileSending = 0;  // output buffers changed before done
    uint32_t closedWithQueuedBuffers = 0;  // input closes that found buffers queued
};

// The two ports "NORVAK USB IN 0-1" and "NORVAK USB OUT 0-1" of the driver, with the instrument
// behind them. Pure and single-threaded: the caller holds a lock around every call, passes the
// time, runs RunDue on its worker thread when NextDueMs comes, and carries out the Effects.
// Headers and open descriptions are the client's records, reached through the parameters.
class VirtualPorts {
public:
    static constexpr const char* kInName = "NORVAK USB IN 0-1";
    static constexpr const char* kOutName = "NORVAK USB OUT 0-1";
    static constexpr uint32_t kMaxMessageBytes = 65536;

    VirtualPorts(IPeer& peer, PortSetup setup);

    // Once, after construction: what the peer does from the start on.
    void Start(uint64_t nowMs, Effects& fx);

    MmResult InMessage(uint32_t deviceId, uint32_t message, uintptr_t user, uintptr_t param1,
                       uintptr_t param2, uint64_t nowMs, Effects& fx);
    MmResult OutMessage(uint32_t deviceId, uint32_t message, uintptr_t user, uintptr_t param1,
                        uintptr_t param2, uint64_t nowMs, Effects& fx);
    // Whether the capabilities of a device may be given, and its name.
    MmResult InCaps(uint32_t deviceId, std::string& name) const;
    MmResult OutCaps(uint32_t deviceId, std::string& name) const;

    void RunDue(uint64_t nowMs, Effects& fx);
    std::optional<uint64_t> NextDueMs() const;

    const DriverCounts& Counts() const { return m_counts; }
    // The peer's state and the counts, as written to the dump file.
    std::string DumpText();

private:
    // What a port of either direction holds.
    struct PortState {
        CallbackTarget target;
        bool gone = false; // unplugged: only a close is answered
        std::deque<MidiHeader*> queue;
    };
    struct InPort : PortState {
        bool started = false;
        uint64_t startMs = 0;
        InputSplitter splitter;
    };
    struct OutPort : PortState {}; // its queue: sent, not yet done
    // The messages and notices of one direction.
    struct Direction {
        bool input;
        uint32_t getNumDevs, open, close, prepare, unprepare;
        uint32_t openNotice;
        const char* name;
    };
    static const Direction kIn;
    static const Direction kOut;
    struct Delivery {
        enum class Kind { InBytes, OutDone, Unplug, Replug, Short, DeviceChange, InPiece, Notice };
        Kind kind = Kind::InBytes;
        std::vector<uint8_t> bytes;
        uint64_t note = 0;            // InBytes: handed back to the peer on delivery
        uint32_t message = 0;         // Short: kMimData, kMimError or kMimMoreData
        uint32_t shortMessage = 0;    // Short
        MidiHeader* header = nullptr; // OutDone
        uint32_t portId = 0;          // OutDone
        // InPiece: one buffer's stretch of a burst, or 0 bytes for an empty buffer.
        bool empty = false;
        bool longError = false;
        uint32_t repeatMs = 0; // Short: comes again after this while the input runs
        Notice notice;         // Notice: posted late
    };

    // Both directions (VirtualPorts.cpp): the messages alike for both, done here; for the
    // others, the open port the client names, else null with `result` set.
    PortState* Common(const Direction& d, uint32_t deviceId, uint32_t message, uintptr_t user,
                      uintptr_t param1, uintptr_t param2, uint64_t nowMs, Effects& fx,
                      MmResult& result);
    MmResult Open(const Direction& d, uintptr_t user, uintptr_t desc, uintptr_t flags, Effects& fx);
    PortState* Find(const Direction& d, uint32_t id);
    PortState* Current(const Direction& d);
    InPort* CurrentIn() { return static_cast<InPort*>(Current(kIn)); }
    void Schedule(uint64_t dueMs, Delivery delivery, Effects& fx);
    void CarryOut(std::vector<PeerAction>& actions, uint64_t nowMs, Effects& fx);
    void SetPlugged(bool plugged, Effects& fx);
    void NoteClosed(Effects& fx);

    // Input (VirtualPortsIn.cpp).
    MmResult InClose(uint32_t id, uint64_t nowMs, Effects& fx);
    MmResult InAddBuffer(InPort& port, MidiHeader* header);
    MmResult InReset(InPort& port, Effects& fx);
    void DeliverInput(const std::vector<uint8_t>& bytes, uint64_t nowMs, Effects& fx);
    void DeliverSysEx(InPort& port, const std::vector<uint8_t>& bytes, uint64_t nowMs, Effects& fx);
    void DeliverShort(const Delivery& delivery, uint64_t nowMs, Effects& fx);

    // The seed's habits (VirtualPortsHabits.cpp).
    void SplitBurst(const Delivery& delivery, uint64_t nowMs, Effects& fx);
    void DeliverPiece(const Delivery& delivery, uint64_t nowMs, Effects& fx);
    void StartSensing(uint64_t nowMs, Effects& fx);
    uint32_t OutputStallMs();

    // Output (VirtualPortsOut.cpp).
    MmResult OutClose(uint32_t id, Effects& fx);
    MmResult OutLongData(uint32_t id, OutPort& port, MidiHeader* header, uint64_t nowMs,
                         Effects& fx);
    MmResult OutReset(OutPort& port, Effects& fx);
    void FinishSend(const Delivery& delivery, uint64_t nowMs, Effects& fx);
    void Transmit(const std::vector<uint8_t>& bytes, uint64_t nowMs, Effects& fx);

    IPeer& m_peer;
    PortSetup m_setup;
    bool m_unplugged = false;
    bool m_peerFailed = false;
    uint32_t m_nextId = 1;
    std::map<uint32_t, InPort> m_in;   // by id; at most one not gone
    std::map<uint32_t, OutPort> m_out; // by id; at most one not gone
    uint64_t m_outBusyUntilMs = 0;
    bool m_sensing = false;
    // With habits: the buffers and short messages of the delivery in progress, handed to the
    // client one per round of callbacks, before anything else.
    std::deque<Delivery> m_burst;
    uint64_t m_burstDueMs = 0;
    uint64_t m_seq = 0;
    std::map<std::pair<uint64_t, uint64_t>, Delivery> m_due; // by (due ms, order)
    DriverCounts m_counts;
};

} // namespace qvz::vmidi
