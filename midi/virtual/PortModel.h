#pragma once

#include "midi/MidiServices.h"
#include "midi/virtual/InputSplitter.h"
#include "midi/virtual/Peer.h"
#include "midi/virtual/PortEffects.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvz {

class HabitDice;
struct DriverHabits;

// Output callback message numbers (the input ones are kMim* of MidiServices.h).
inline constexpr uint32_t kMomOpen = 0x3C7;
inline constexpr uint32_t kMomClose = 0x3C8;
inline constexpr uint32_t kMomDone = 0x3C9;

// When the peer behind an output port gets a message.
enum class PeerSees : uint8_t {
    // As the client hands it over; the buffer is done once the wire time has passed (the
    // peer models the wire in its own answers).
    OnHandOver,
    // Once it has left, as the buffer holds it then (the port models the wire).
    OnceGone,
};

struct PortSetup {
    // Time a message takes to leave an output port; 0 completes it inside the send call.
    uint32_t sendMicrosPerByte = 0;
    PeerSees peerSees = PeerSees::OnceGone;
    bool openNotice = true;  // false: an open succeeds without MIM_OPEN
    bool closeNotice = true; // false: a close succeeds without MIM_CLOSE
    // Time from an input close to its close notice, which then comes when due (0: inside the
    // close).
    uint32_t closeNoticeDelayMs = 0;
    // An input close refused because buffers are still queued releases the port all the same,
    // as Wine's winmm forgets its handle whatever midiInClose returns.
    bool releaseOnRefusedClose = false;
    // Whether midiInAddBuffer is taken from inside the input callback; the strictest platform
    // refuses it.
    bool callbackMayAddBuffer = false;
    // A buffer a delivery handed back and the client gives back again (from outside the
    // callback) at the same instant is taken only after that instant: on a virtual clock an
    // instant takes no time, and no thread is faster than a burst.
    bool deferGiveBacks = false;
    // A misbehaving driver: what arrives goes into the buffers as it is, not cut as a port
    // cuts it (SysEx in buffers, everything else as short messages).
    bool rawInput = false;
    // Whether the calls' effects carry log lines (the Wine driver's event log).
    bool keepLog = false;
    // A seed's habits (DriverHabits.h): bursts, short messages, empty and error buffers, poll
    // ticks, active sensing, late close notices, stalled output, and the new Windows MIDI
    // stack's sends that block in pieces, SysEx that waits for a buffer and closes that keep
    // the port. Null: the plain driver. Not owned.
    HabitDice* habits = nullptr;
};

struct PortCounts {
    uint32_t inOpens = 0;
    uint32_t outOpens = 0;
    uint32_t messages = 0;                 // long messages handed to a peer
    std::map<uint16_t, uint32_t> requests; // by command << 8 | sub-command
    uint32_t buffersReturned = 0;          // input buffers handed back with bytes
    uint32_t lostNoBuffer = 0;             // deliveries (or pieces) that found no buffer
    uint32_t lostPortClosed = 0;           // deliveries that found no input open and started
    uint32_t overwrittenWhileSending = 0;  // output buffers changed before they were done
    uint32_t closedWithQueuedBuffers = 0;  // input closes that found buffers queued
    uint32_t callbackAddViolations = 0;    // buffers added from inside the callback, refused
    uint32_t sendsBlocked = 0;             // long messages whose send call lasted until gone
    uint32_t sentInPieces = 0;             // long messages that left in more than one piece
    uint32_t sysExWaits = 0;               // SysEx (or their middles) that waited for a buffer
};

// A misbehaving return of the oldest queued buffer.
struct MisbehavingReturn {
    std::vector<uint8_t> bytes; // copied in, at most the buffer's length
    uint32_t claimedBytes = 0;  // what dwBytesRecorded then says
    bool done = true;           // false: kMhdrDone is left clear
};

// The one model of a MIDI port driver: named ports per direction with presence, handles,
// headers and buffers, input cut as a port cuts it, deliveries that come due by time, resets,
// closes, unplugging, the peer behind each output port, a seed's habits, counts. Pure and
// single-threaded: each face (the virtual ports, the Wine test driver) holds a lock around
// every call, passes the time, runs RunDue when NextDueMs comes and carries out the Effects
// with its lock released. Headers are the client's records, reached through the pointers.
// Handles are the model's own numbers, never 0.
class CPortModel {
public:
    explicit CPortModel(PortSetup setup = {});

    // Ports, numbered from 0 per direction in the order added; device ids count only those
    // present, and none while unplugged. An output port's peer answers through `answerInPort`.
    int AddInPort(const std::string& name, bool present = true);
    int AddOutPort(const std::string& name, int answerInPort, bool present = true);
    PortSetup& Setup() { return m_setup; }
    const PortSetup& Setup() const { return m_setup; }

    uint32_t InCount() const;
    uint32_t OutCount() const;
    // kMmBadDeviceId for a device id that names no port.
    MmResult InName(uint32_t deviceId, std::string& name) const;
    MmResult OutName(uint32_t deviceId, std::string& name) const;

    // Input.
    MmResult InOpen(uint32_t deviceId, const CallbackTarget& target, uintptr_t& handle,
                    Effects& fx);
    MmResult InPrepare(uintptr_t handle, MidiHeader* header, uint32_t size);
    MmResult InUnprepare(uintptr_t handle, MidiHeader* header, uint32_t size);
    // `nowMs`: the instant of the call, for deferGiveBacks.
    MmResult InAddBuffer(uintptr_t handle, MidiHeader* header, uint32_t size, bool insideCallback,
                         uint64_t nowMs = 0);
    MmResult InStart(uintptr_t handle, uint64_t nowMs, Effects& fx);
    MmResult InStop(uintptr_t handle, Effects& fx);
    MmResult InReset(uintptr_t handle, Effects& fx);
    MmResult InClose(uintptr_t handle, uint64_t nowMs, Effects& fx);
    bool KnowsIn(uintptr_t handle) const { return m_in.count(handle) != 0; }
    // kMmInvalHandle, kMmNoDriver (its device is gone) or kMmNoError.
    MmResult InState(uintptr_t handle) const;

    // Output.
    MmResult OutOpen(uint32_t deviceId, const CallbackTarget& target, uintptr_t& handle,
                     Effects& fx);
    MmResult OutPrepare(uintptr_t handle, MidiHeader* header, uint32_t size);
    MmResult OutUnprepare(uintptr_t handle, MidiHeader* header, uint32_t size);
    MmResult OutShortMsg(uintptr_t handle); // nothing for the instrument
    MmResult OutLongMsg(uintptr_t handle, MidiHeader* header, uint32_t size, uint64_t nowMs,
                        Effects& fx);
    MmResult OutReset(uintptr_t handle, Effects& fx);
    MmResult OutClose(uintptr_t handle, Effects& fx);
    // A send that blocks has gone: called on the thread of its OutLongMsg once the Block step's
    // time has come, so that the buffer is done (and MOM_DONE called back) before that call
    // returns.
    void OutSendGone(uintptr_t handle, uint64_t nowMs, Effects& fx);

    // The device side. What the peer behind `outPort` answered to a message that left at
    // `atMs` (or, once at the start, to nothing): its actions are scheduled from then on.
    // `ok` false: the peer failed for good and is handed nothing more.
    void PeerAnswered(int outPort, uint64_t atMs, bool ok, std::vector<PeerAction>& actions,
                      Effects& fx);
    // A new peer behind `outPort`: handed messages again.
    void NewPeer(int outPort);
    // Bytes that reach input port `inPort` at `dueMs`, from no peer.
    void ScheduleInput(int inPort, uint64_t dueMs, std::vector<uint8_t> bytes, bool longError,
                       Effects& fx);
    void SchedulePlug(uint64_t dueMs, bool plugged, Effects& fx);
    // All ports vanish from, or return to, the device lists; open ones stay gone until closed.
    void SetPlugged(bool plugged, Effects& fx);
    // One port vanishes from, or returns to, its device list while the others stay, as a
    // device of its own does: an open handle on it is gone until closed. The device-change
    // notice is the face's to give, once for all the ports that changed together.
    void SetInPortPresent(int inPort, bool present);
    void SetOutPortPresent(int outPort, bool present);

    // Arrivals now. False when some of the bytes were lost (no input open and started, or no
    // buffer queued). An empty arrival hands one queued buffer back empty.
    bool InputNow(int inPort, const uint8_t* bytes, size_t length, bool longError, uint64_t nowMs,
                  Effects& fx);
    // A misbehaving driver: the bytes go into the buffers as they are.
    bool RawInputNow(int inPort, const uint8_t* bytes, size_t length, bool longError,
                     uint64_t nowMs, Effects& fx);
    // kMimData, kMimError or kMimMoreData with a short message.
    void ShortNow(int inPort, uint32_t message, uint32_t shortMessage, uint64_t nowMs, Effects& fx);
    // False when the port has no buffer queued.
    bool ReturnOldest(int inPort, const MisbehavingReturn& how, Effects& fx);

    void RunDue(uint64_t nowMs, Effects& fx);
    // Runs the next thing due by `nowMs` only; false when nothing is due.
    bool RunNext(uint64_t nowMs, Effects& fx);
    std::optional<uint64_t> NextDueMs() const;
    // The input port whose queue is too short for the next thing due by `nowMs` (or for those
    // bytes arriving now), else -1. Buffers deferred to after an earlier instant count as
    // queued.
    int NextLacksBuffers(uint64_t nowMs) const;
    int LacksBuffers(int inPort, const uint8_t* bytes, size_t length, bool raw,
                     uint64_t nowMs) const;
    // Buffers that deliveries before `nowMs` handed to the client of `inPort` and that it has
    // not given back.
    size_t HandedBackBefore(int inPort, uint64_t nowMs) const;

    const PortCounts& Counts() const { return m_counts; }
    // One "count <name> <n>" line each, as the Wine driver's dump writes them.
    std::string CountsText() const;
    size_t QueuedBuffers(int inPort) const;
    bool InPortOpen(int inPort) const;
    bool OutPortOpen(int outPort) const;
    // Buffers that deliveries handed back to the clients of running inputs and that have not
    // been added again.
    size_t BuffersWithClients() const;

private:
    struct Port {
        std::string name;
        bool present = true;
        uintptr_t openHandle = 0; // 0: not open
        int answerInPort = 0;     // output ports
        bool peerFailed = false;  // output ports
        bool sensing = false;     // input ports, with habits
    };
    struct Delivery {
        enum class Kind : uint8_t { Input, Piece, Short, OutDone, Plug, DeviceChange, Notice };
        Kind kind = Kind::Input;
        int inPort = 0;
        std::vector<uint8_t> bytes;
        int fromOutPort = -1; // Input: the peer whose reply it is; -1: none
        uint64_t note = 0;    // Input, Piece: handed back to the peer
        bool longError = false;
        bool empty = false;           // Piece: a buffer back with 0 bytes
        uint32_t message = 0;         // Short: kMimData, kMimError or kMimMoreData
        uint32_t shortMessage = 0;    // Short
        uint32_t repeatMs = 0;        // Short: comes again after this while the input runs
        bool endsSysEx = false;       // Short: a status byte of the input, which ends a SysEx
        bool waited = false;          // Piece: it waited for a buffer once already
        uintptr_t handle = 0;         // OutDone
        MidiHeader* header = nullptr; // OutDone
        bool plugged = false;         // Plug
        Notice notice;                // Notice: a late one
    };
    struct Handle {
        uintptr_t id = 0;
        int port = 0;
        CallbackTarget target;
        bool gone = false; // its device was unplugged: only a close is answered
        // Input: the buffers queued. Output: the messages sent and not yet done.
        std::deque<MidiHeader*> queue;
    };
    struct Handed {
        MidiHeader* header = nullptr;
        uint64_t atMs = 0;
    };
    struct InHandle : Handle {
        bool started = false;
        uint64_t startMs = 0;
        InputSplitter splitter;
        std::vector<Handed> withClient; // handed back by deliveries, not added again
        std::deque<Handed> deferred;    // given back again at the instant they were handed
        // A SysEx filled to its F7: the front buffer holds its first bytes (sysex-waits).
        bool filling = false;
        bool fillingError = false; // a piece of it came flagged MIM_LONGERROR
        bool discarding = false;   // a SysEx was dropped: so is every one that finds no buffer
        bool dropping = false;     // the rest of this SysEx is lost
        // The buffers the habits added at one instant beyond one per SysEx piece.
        uint64_t burstAtMs = UINT64_MAX;
        size_t addedBuffers = 0;
    };
    struct OutHandle : Handle {
        uint64_t busyUntilMs = 0;
        std::optional<Delivery> blocked; // the send whose call is blocked until it has gone
    };

    // What both directions share (PortModel.cpp).
    int VisiblePort(const std::vector<Port>& ports, uint32_t deviceId) const;
    uint32_t VisibleCount(const std::vector<Port>& ports) const;
    MmResult Claim(std::vector<Port>& ports, uint32_t deviceId, uintptr_t& handle, int& port);
    template <typename H>
    static H& AddHandle(std::map<uintptr_t, H>& handles, uintptr_t id, int port,
                        const CallbackTarget& target) {
        H& handle = handles[id];
        handle.id = id;
        handle.port = port;
        handle.target = target;
        return handle;
    }
    // The handle not gone, or why there is none.
    template <typename H>
    static MmResult Live(std::map<uintptr_t, H>& handles, uintptr_t handle, H*& found) {
        auto it = handles.find(handle);
        found = it == handles.end() || it->second.gone ? nullptr : &it->second;
        return it == handles.end() ? kMmInvalHandle : it->second.gone ? kMmNoDriver : kMmNoError;
    }
    template <typename H>
    MmResult MarkPrepared(std::map<uintptr_t, H>& handles, uintptr_t handle, MidiHeader* header,
                          uint32_t size, bool prepared);
    void Schedule(uint64_t dueMs, Delivery delivery, Effects& fx);
    void NoteClosed(Effects& fx);
    void Log(Effects& fx, const std::string& line) const;
    bool Logging() const { return m_setup.keepLog; }

    // Input (PortModelIn.cpp).
    // What arrives at an input port: who sent it, and whether it is cut as a port cuts it.
    struct Arrival {
        int inPort = 0;
        const uint8_t* bytes = nullptr;
        size_t length = 0;
        bool longError = false;
        uint64_t note = 0;
        int fromOutPort = -1;
        bool raw = false;
    };
    InHandle* OpenIn(int inPort);
    const InHandle* OpenIn(int inPort) const;
    // The deferred buffers of instants before `nowMs` join the queue.
    static void Admit(InHandle& in, uint64_t nowMs);
    int Lacks(const Arrival& arrival, uint64_t nowMs) const;
    bool Arrive(const Arrival& arrival, uint64_t nowMs, Effects& fx);
    bool FillBuffers(InHandle& in, const uint8_t* bytes, size_t length, bool longError,
                     uint64_t nowMs, Effects& fx);
    void HandBack(InHandle& in, MidiHeader* header, uint32_t message, uint64_t nowMs, Effects& fx);
    void Notify(const Handle& handle, uint32_t message, uintptr_t param1, uintptr_t param2,
                Effects& fx);
    void DeliverShort(const Delivery& delivery, uint64_t nowMs, Effects& fx);
    void ReportLost(uint64_t note, int fromOutPort, uint64_t nowMs, Effects& fx);
    void ReleasePort(std::vector<Port>& ports, const Handle& handle);
    // The device of an open handle went away: what it held is never returned.
    static void Lose(InHandle& in);
    static void Lose(OutHandle& out);
    template <typename H>
    void SetPresent(std::vector<Port>& ports, std::map<uintptr_t, H>& handles, int index,
                    bool present);

    // The seed's habits (PortModelHabits.cpp).
    void SplitBurst(const Arrival& arrival, InHandle& in, uint64_t nowMs, Effects& fx);
    void DeliverPiece(const Delivery& piece, uint64_t nowMs, Effects& fx);
    void StartSensing(int inPort, uint64_t nowMs, Effects& fx);
    uint32_t OutputStallMs();
    void LosePiece(const Delivery& piece, const InHandle* in, uint64_t nowMs, Effects& fx);
    // The habits in force; null for the plain driver.
    const DriverHabits* Habits() const;
    bool FillsToF7() const;

    // The new Windows MIDI stack's input (PortModelServices.cpp): each SysEx into one buffer,
    // its waits for one.
    void DeliverToF7(const Delivery& piece, uint64_t nowMs, Effects& fx);
    void WaitForBuffer(Delivery piece, uint32_t waitMs, uint64_t nowMs, Effects& fx);
    void CompleteFilling(InHandle& in, uint64_t nowMs, Effects& fx);
    int LacksToF7(const Delivery& piece, uint64_t nowMs) const;
    // How long a message of `length` bytes takes to leave, its pieces each waited for.
    uint64_t SendMs(uint32_t length) const;
    // The burst's next delivery if it may go at `nowMs`, else the first due one, else null.
    const Delivery* NextToRun(uint64_t nowMs) const;

    // Output (PortModelOut.cpp).
    void FinishSend(const Delivery& done, uint64_t nowMs, Effects& fx);
    void Transmit(int outPort, std::vector<uint8_t> bytes, uint64_t nowMs, Effects& fx);

    PortSetup m_setup;
    std::vector<Port> m_inPorts;
    std::vector<Port> m_outPorts;
    bool m_plugged = true;
    uintptr_t m_nextHandle = 0x1000;
    std::map<uintptr_t, InHandle> m_in;
    std::map<uintptr_t, OutHandle> m_out;
    // With habits: the buffers and short messages of the delivery in progress, handed to the
    // client one per round of callbacks, before anything else.
    std::deque<Delivery> m_burst;
    uint64_t m_burstDueMs = 0;
    uint64_t m_lostNote = 0; // the last note reported lost, so a burst reports it once
    uint64_t m_seq = 0;
    std::map<std::pair<uint64_t, uint64_t>, Delivery> m_due; // by (due ms, order)
    PortCounts m_counts;
};

} // namespace qvz
