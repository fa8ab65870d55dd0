#pragma once

#include "host/DeliveryScheduler.h"
#include "midi/MidiServices.h"
#include "midi/MmResultText.h"
#include "midi/virtual/CallbackThreads.h"
#include "midi/virtual/CallbacksInFlight.h"
#include "midi/virtual/DriverHabits.h"
#include "midi/virtual/Peer.h"
#include "midi/virtual/PortModel.h"

#include <array>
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
#include <vector>

namespace qvz {

// Every platform call of the virtual ports, for failure injection and the call log.
enum class VirtualOp : uint8_t {
    InGetDevCaps,
    InOpen,
    InStart,
    InStop,
    InReset,
    InClose,
    InPrepareHeader,
    InUnprepareHeader,
    InAddBuffer,
    OutGetDevCaps,
    OutOpen,
    OutPrepareHeader,
    OutUnprepareHeader,
    OutLongMsg,
    OutReset,
    OutClose,
};
inline constexpr size_t kVirtualOpCount = 16;

// Which of the instrument's two named ports exist at start.
enum class StartPorts { Both, InOnly, OutOnly, None };

using ByteObserver = std::function<void(const uint8_t* bytes, size_t length)>;

// Virtual MIDI ports behind the WinMM-shaped services: the port model (PortModel.h) behind a
// lock, each call turned into the model's operation and its effects carried out with the lock
// released. The open and close notices come inside InOpen and InClose, a reset returns the
// queued buffers inside the call, and the callback may not give buffers back (InAddBuffer is
// refused there, as on the strictest platform). What arrives is cut as a real port cuts it;
// a delivery that finds no buffer queued is lost and counted. The device side is a peer
// behind each output port, called one at a time and never under the lock; the model's
// deliveries run through the scheduler (the simulation host's virtual clock, or
// CDriverThread in real time).
//
// So that a run on the virtual clock is the same whatever the threads do (the client may give
// buffers back from a thread of its own), two rules hold for buffers that deliveries hand
// back: one given back again at the instant it was handed back is taken only after that
// instant (no thread is faster than a burst); and a delivery that finds too few buffers queued
// waits (at most the give-back wait of real time, counted when exceeded) until those handed
// back at earlier instants have been given back, or its input stopped, reset or closed.
class CVirtualMidi : public IMidiServices {
public:
    static constexpr int kInstrumentIn = 0;
    static constexpr int kInstrumentOut = 0;
    static constexpr std::chrono::milliseconds kGiveBackWait{2000};

    explicit CVirtualMidi(IDeliveryScheduler& scheduler, StartPorts start = StartPorts::Both);
    ~CVirtualMidi() override;

    CVirtualMidi(const CVirtualMidi&) = delete;
    CVirtualMidi& operator=(const CVirtualMidi&) = delete;

    // Further ports (names may repeat), listed after the existing ones. Returns the port id.
    int AddInPort(const std::string& name);
    int AddOutPort(const std::string& name, int answerInPort = kInstrumentIn);
    // The peer sees every long message the output port sends, as it is handed over; its
    // OnStart actions are carried out at once. It must outlive the ports' use of it.
    void SetPeer(IPeer& peer, int outPort = kInstrumentOut);
    // A peer made of one function, kept by the ports.
    void SetPeer(PeerFunction peer, int outPort = kInstrumentOut);

    // All ports vanish from, or return to, the device lists; open ports stay gone until
    // closed. The device-change listener is called when the lists change.
    void Unplug();
    void Replug();
    void ScheduleUnplug(uint32_t delayMs);
    void ScheduleReplug(uint32_t delayMs);
    void SetDeviceChangeListener(std::function<void()> listener);

    // Called for every long message handed to an output port, before the peer sees it.
    void SetSendObserver(ByteObserver observer);
    // Called for every input buffer a delivery returned with data, before the callback.
    void SetReceiveObserver(ByteObserver observer);

    // Driver behaviour.
    void SetCallbackMayAddBuffer(bool allowed); // default false, as the strictest platform
    void SetOutByteTimeUs(uint32_t usPerByte);  // modelled wire time; 0: done at once
    void SetOpenNotice(bool sent);              // false: InOpen succeeds without kMimOpen
    void SetCloseNotice(bool sent);             // false: InClose succeeds without kMimClose
    void SetCloseNoticeDelayMs(uint32_t ms);    // the close notice comes this long after
    // A misbehaving driver: what arrives goes into the buffers as it is, not cut.
    void SetRawInput(bool raw);
    // A seed's driver habits (DriverHabits.h), before the ports are used. An output pace set
    // before is kept when it is the slower. With callback threads, what the driver's side
    // delivers is called back from threads of the ports' own taking turns, each callback while
    // the delivering thread waits for it: a run on the virtual clock stays deterministic.
    void SetHabits(const DriverHabits& habits);
    // After `after` calls of `op` that go through, the next `count` answer `result` and do
    // nothing else; count < 0: all.
    void FailNext(VirtualOp op, MmResult result, int count = 1, int after = 0);
    void ClearFailures();

    // Input from the device side. Deliver runs at now + delayMs through the scheduler; the
    // Now forms run on the calling thread, which acts as the driver's; DeliverNow is false when
    // some of the bytes found no buffer queued (or no input open and started) and were lost.
    // An empty delivery hands one queued buffer back empty. kMimLongError flags the buffers.
    void Deliver(int inPort, uint32_t delayMs, std::vector<uint8_t> bytes,
                 uint32_t message = kMimLongData);
    bool DeliverNow(int inPort, const uint8_t* bytes, size_t length,
                    uint32_t message = kMimLongData);
    // kMimData, kMimError or kMimMoreData with a short message in param1.
    void DeliverShortNow(int inPort, uint32_t message, uint32_t shortMessage);
    // A misbehaving driver: the bytes go into the queued buffers as they are, short messages
    // and stray bytes included.
    bool DeliverRawNow(int inPort, const uint8_t* bytes, size_t length,
                       uint32_t message = kMimLongData);
    // A misbehaving driver: the oldest queued buffer comes back without kMhdrDone.
    void ReturnUndoneNow(int inPort);
    // A misbehaving driver: the oldest queued buffer comes back done, holding `bytes` (at most
    // its length) but claiming `claimed` bytes recorded.
    void ReturnOverstatedNow(int inPort, const std::vector<uint8_t>& bytes, uint32_t claimed);

    // Observation.
    size_t Calls(VirtualOp op) const;
    std::vector<VirtualOp> CallLog() const;
    void ClearCallLog();
    size_t LostDeliveries() const;
    size_t QueuedBuffers(int inPort) const;
    bool InPortOpen(int inPort) const;
    bool OutPortOpen(int outPort) const;
    PortCounts Counts() const;
    // InAddBuffer calls made inside the callback while that is forbidden.
    size_t CallbackAddViolations() const;
    // Waits (real time, at most `limit`) until every buffer a delivery handed back has been
    // given back, or its input stopped, reset or closed. False when the time ran out.
    bool AwaitBuffersBack(std::chrono::milliseconds limit = kGiveBackWait);
    // Deliveries that waited the whole give-back wait for buffers that never came back.
    size_t GiveBackWaitsExceeded() const;
    void SetGiveBackWait(std::chrono::milliseconds limit); // kGiveBackWait unless set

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
    std::string InErrorText(MmResult result) override { return MmResultText(result); }
    std::string OutErrorText(MmResult result) override { return MmResultText(result); }
    bool CallbackMayAddBuffer() const override;

private:
    struct PeerSlot {
        IPeer* peer = nullptr;
        std::shared_ptr<IPeer> owned;
    };
    // Lets scheduled runs outlive the ports safely.
    struct Life {
        std::recursive_mutex mutex;
        CVirtualMidi* self = nullptr;
    };

    using Lock = std::unique_lock<std::mutex>;

    MmResult Enter(VirtualOp op); // logs the call; the injected failure, if any
    MmResult PortCaps(bool input, uint32_t deviceId, char (*pname)[kMaxPnameLen]);
    uint64_t NowMs() { return m_scheduler.NowMs(); }
    // Carries out the model's effects in order, the lock released around each; `fromDriver`:
    // for the driver's side, whose callbacks the habits' threads make.
    void CarryOut(Lock& lock, Effects& fx, bool fromDriver = false);
    void CallBack(Lock& lock, const Notice& notice, bool fromDriver);
    // A send that blocks: its call lasts until `step.atMs`, the driver's side going on.
    void BlockSend(Lock& lock, const PortStep& step, std::vector<PortStep>& steps);
    void AskPeer(Lock& lock, const PortStep& step, std::vector<PortStep>& more);
    IPeer* PeerOf(int outPort) const;
    // Schedules a run of the model's deliveries when the next one is due.
    void ArmPump();
    void Pump();
    // Waits while `lacking()` names an input port that its client still owes buffers.
    void AwaitBuffersIfShort(Lock& lock, uint64_t nowMs, const std::function<int()>& lacking);
    void WaitForCallbacks(Lock& lock, uintptr_t handle);
    void SchedulePump(uint32_t delayMs);
    // Runs an arrival of `length` bytes at `inPort` now on the calling thread: `arrive(fx,
    // nowMs)` asks the model.
    template <typename Arrive>
    bool ArriveNow(int inPort, const uint8_t* bytes, size_t length, bool raw, Arrive&& arrive);
    static void Invoke(MidiInProc callback, MidiInHandle handle, uint32_t message,
                       uintptr_t instance, uintptr_t param1, uintptr_t param2);

    // Depth of input callbacks running on this thread: a driver must not wait for its own
    // callback, and refuses calls the platform forbids inside one.
    static thread_local int t_callbackDepth;

    IDeliveryScheduler& m_scheduler;
    std::shared_ptr<Life> m_life;
    // The habits' draws and their callback threads (none: the driver's side calls back itself).
    std::unique_ptr<HabitDice> m_dice;
    std::unique_ptr<CCallbackThreads> m_callbackThreads;
    uint32_t m_turn = 0; // whose turn it is at the callbacks

    mutable std::mutex m_mutex;
    // Callbacks ended, buffers given back, inputs stopped: what the waits wait for.
    std::condition_variable m_changed;
    CPortModel m_model;
    std::vector<PeerSlot> m_peers; // by output port
    // Peers are called one at a time, never under m_mutex (a peer may be another process).
    std::recursive_mutex m_peerMutex;
    CallbacksInFlight m_callbacks;
    // The due times of the runs scheduled: a few, kept in place so that a delivery allocates
    // nothing for them.
    std::vector<uint64_t> m_pumpsAt; // ascending
    bool m_pumping = false;          // a run is carrying out what is due
    uint64_t m_instantMs = 0;        // of the last delivery
    size_t m_giveBackWaitsExceeded = 0;
    std::chrono::milliseconds m_giveBackWait = kGiveBackWait;

    std::function<void()> m_deviceChange;
    ByteObserver m_sendObserver;
    ByteObserver m_receiveObserver;

    struct Failure {
        MmResult result = kMmNoError;
        int remaining = 0; // < 0: always
        int skip = 0;      // calls let through first
    };
    std::array<Failure, kVirtualOpCount> m_failures{};
    std::vector<VirtualOp> m_callLog;
};

} // namespace qvz
