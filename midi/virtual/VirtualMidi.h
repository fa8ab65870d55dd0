#pragma once

#include "host/DeliveryScheduler.h"
#include "midi/MidiServices.h"
#include "midi/MmResultText.h"
#include "testing/peer/Peer.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qvz {

class CVirtualMidi;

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

// Virtual MIDI ports behind the WinMM-shaped services, behaving like a driver where the
// program relies on it: the open and close notices come inside InOpen and InClose, a reset
// returns the queued buffers (done, 0 bytes) inside the call, an open port answers
// kMmAllocated, and unplugged ports vanish from the device lists. Input arrives through the
// scheduler's actions; a delivery that finds no buffer queued is lost (and counted). The
// device side is a peer behind each output port: what it answers, the ports carry out.
// Callbacks, peers, observers and the listener are called without the ports' lock held.
class CVirtualMidi : public IMidiServices {
public:
    static constexpr int kInstrumentIn = 0;
    static constexpr int kInstrumentOut = 0;
    static constexpr const char* kInstrumentInName = "NORVAK USB IN 0-1";
    static constexpr const char* kInstrumentOutName = "NORVAK USB OUT 0-1";

    explicit CVirtualMidi(IDeliveryScheduler& scheduler, StartPorts start = StartPorts::Both);
    ~CVirtualMidi() override;

    CVirtualMidi(const CVirtualMidi&) = delete;
    CVirtualMidi& operator=(const CVirtualMidi&) = delete;

    // Further ports (names may repeat), listed after the existing ones. Returns the port id.
    int AddInPort(const std::string& name);
    int AddOutPort(const std::string& name, int answerInPort = kInstrumentIn);
    // The peer sees every long message the output port sends, on the sender's thread; its
    // OnStart actions are carried out at once. It must outlive the ports' use of it.
    void SetPeer(IPeer& peer, int outPort = kInstrumentOut);
    // A peer made of one function, kept by the ports.
    void SetPeer(PeerFunction peer, int outPort = kInstrumentOut);

    // All ports vanish from, or return to, the device lists; open ports stay gone until
    // closed. The device-change listener is called after each.
    void Unplug();
    void Replug();
    void ScheduleUnplug(uint32_t delayMs);
    void ScheduleReplug(uint32_t delayMs);
    void SetDeviceChangeListener(std::function<void()> listener);

    // Called for every long message handed to an output port, before the peer sees it.
    void SetSendObserver(ByteObserver observer);
    // Called for every input buffer returned with data through the callback (its bytes).
    void SetReceiveObserver(ByteObserver observer);

    // Driver behaviour.
    void SetCallbackMayAddBuffer(bool allowed); // default true; false forbids it as WinMM does
    void SetOutByteTimeUs(uint32_t usPerByte);  // modelled wire time; 0: done at once
    void SetOpenNotice(bool sent);              // false: InOpen succeeds without kMimOpen
    void SetCloseNotice(bool sent);             // false: InClose succeeds without kMimClose
    // After `after` calls of `op` that go through, the next `count` answer `result` and do
    // nothing else; count < 0: all.
    void FailNext(VirtualOp op, MmResult result, int count = 1, int after = 0);
    void ClearFailures();

    // Input from the device side. Deliver runs at now + delayMs through the scheduler; the
    // Now forms run on the calling thread, which acts as the driver's; DeliverNow is false when
    // the bytes found no buffer queued and were lost.
    void Deliver(int inPort, uint32_t delayMs, std::vector<uint8_t> bytes,
                 uint32_t message = kMimLongData);
    bool DeliverNow(int inPort, const uint8_t* bytes, size_t length,
                    uint32_t message = kMimLongData);
    // kMimData, kMimError or kMimMoreData with a short message in param1.
    void DeliverShortNow(int inPort, uint32_t message, uint32_t shortMessage);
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
    // InAddBuffer calls made inside the callback while that is forbidden.
    size_t CallbackAddViolations() const;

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
    struct Port {
        std::string name;
        bool present = true;
        uintptr_t openHandle = 0; // 0: not open
        int answerInPort = kInstrumentIn;
        IPeer* peer = nullptr;
        std::shared_ptr<IPeer> ownedPeer;
        bool peerFailed = false; // it said so: not called again
    };
    struct InHandle {
        int port = 0;
        MidiInProc callback = nullptr;
        uintptr_t instance = 0;
        bool started = false;
        bool gone = false; // its device was unplugged
        std::deque<MidiHeader*> queue;
        int activeCallbacks = 0;
    };
    struct OutHandle {
        int port = 0;
        bool gone = false;
        MidiHeader* inFlight = nullptr;
        uint64_t flightSeq = 0;
    };
    // Lets scheduled actions outlive the ports safely.
    struct Life {
        std::recursive_mutex mutex;
        CVirtualMidi* self = nullptr;
    };

    using Lock = std::unique_lock<std::mutex>;

    // Both directions; the caller holds the lock.
    MmResult Enter(VirtualOp op); // logs the call; the injected failure, if any
    int VisiblePort(const std::vector<Port>& ports, uint32_t deviceId) const;
    uint32_t VisibleCount(const std::vector<Port>& ports) const;
    MmResult PortCaps(VirtualOp op, const std::vector<Port>& ports, uint32_t deviceId,
                      char (*pname)[kMaxPnameLen]);
    // Opens the visible port `deviceId` for a new handle: its token and port.
    MmResult ClaimPort(VirtualOp op, std::vector<Port>& ports, uint32_t deviceId, bool handleGiven,
                       uintptr_t& token, int& port);
    static bool PortOpen(const std::vector<Port>& ports, int port);
    MmResult MarkPrepared(VirtualOp op, bool handleKnown, MidiHeader* header, uint32_t size,
                          bool prepared);
    static bool HeaderSizeOk(const MidiHeader* header, uint32_t size);
    static void MarkDone(MidiHeader* header);
    void WaitForCallbacks(Lock& lock, uintptr_t token);
    void ScheduleAction(uint32_t delayMs, std::function<void(CVirtualMidi&)> action);
    // The peer's answers, at their delays; replies come back through `inPort`.
    void CarryOut(IPeer* peer, int inPort, std::vector<PeerAction>& actions);
    void NotifyDeviceChange();

    // Input (VirtualMidiIn.cpp).
    InHandle* FindIn(MidiInHandle handle);
    // The open handle of an input port (and its token), or null.
    InHandle* OpenInOf(int inPort, uintptr_t& token);
    // Logs the call and finds the handle of a present device; null with the result otherwise.
    InHandle* EnterIn(VirtualOp op, MidiInHandle handle, MmResult& result);
    MmResult SetStarted(VirtualOp op, MidiInHandle handle, bool started);
    // A misbehaving return of the oldest queued buffer, changed by `change` first.
    void ReturnOldest(int inPort, const std::function<void(MidiHeader&)>& change);
    // Calls `call(callback, instance)` with the lock released, counted as a callback of
    // `token` that a reset or close waits for.
    template <typename Call>
    void CallBack(Lock& lock, uintptr_t token, Call&& call);
    static void Invoke(MidiInProc callback, MidiInHandle handle, uint32_t message,
                       uintptr_t instance, uintptr_t param1, uintptr_t param2);

    // Output (VirtualMidiOut.cpp).
    OutHandle* FindOut(MidiOutHandle handle);
    OutHandle* EnterOut(VirtualOp op, MidiOutHandle handle, MmResult& result);
    void CompleteOut(uintptr_t token, uint64_t seq);

    // Depth of input callbacks running on this thread: a driver must not wait for its own
    // callback, and may refuse calls the platform forbids inside one.
    static thread_local int t_callbackDepth;

    IDeliveryScheduler& m_scheduler;
    std::shared_ptr<Life> m_life;

    mutable std::mutex m_mutex;
    std::condition_variable m_callbacksDone;
    std::vector<Port> m_inPorts;
    std::vector<Port> m_outPorts;
    std::map<uintptr_t, InHandle> m_inHandles;
    std::map<uintptr_t, OutHandle> m_outHandles;
    uintptr_t m_nextToken = 0x1000;
    bool m_plugged = true;

    std::function<void()> m_deviceChange;
    ByteObserver m_sendObserver;
    ByteObserver m_receiveObserver;
    bool m_callbackMayAddBuffer = true;
    uint32_t m_outByteTimeUs = 0;
    bool m_openNotice = true;
    bool m_closeNotice = true;

    struct Failure {
        MmResult result = kMmNoError;
        int remaining = 0; // < 0: always
        int skip = 0;      // calls let through first
    };
    std::array<Failure, kVirtualOpCount> m_failures{};
    std::vector<VirtualOp> m_callLog;
    size_t m_lostDeliveries = 0;
    size_t m_callbackAddViolations = 0;
};

} // namespace qvz
