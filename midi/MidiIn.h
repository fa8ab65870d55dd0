#pragma once

#include "host/Host.h"
#include "midi/InputRing.h"
#include "midi/MidiServices.h"
#include "midi/OpenFailure.h"
#include "midi/WakeEvent.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace qvz {

enum InState : uint8_t { IN_NEW = 0, IN_OPEN = 1, IN_STOPPING = 3 };

// One MIDI input port: driver buffers filled by the platform on its own thread, copied into a
// single-producer, single-consumer ring that the user-interface thread drains with GetByte.
//
// The driver's callback reaches the object through its address, so it is owned only through
// a Ptr, whose deleter closes the port first: when the port cannot be closed the driver may
// still call back into the object or fill its buffers, so the object is then kept for good
// (and posts nothing more). Its destructor is private, so no other owner can exist.
class CMidiIn final {
public:
    struct Disposer {
        void operator()(CMidiIn* in) const;
    };
    using Ptr = std::unique_ptr<CMidiIn, Disposer>;

    // A driver fills and returns buffers in bursts (a reply in pieces, another device's SysEx)
    // faster than any thread can give them back, so a burst must find enough queued: 16 leave
    // room for bursts of 8 deliveries and more. Their memory is left as it comes, so only the
    // pages a driver writes into become resident.
    static constexpr uint32_t kInBufferSize = CInputRing::kSize;
    static constexpr int kInBufferCount = 16;
    static constexpr uint32_t kPortWaitMs = 1000;
    static constexpr uint32_t kPollMs = 1;
    static constexpr uint32_t kStopPauseMs = 100;

    // Null when memory runs out.
    static Ptr Create(IMidiServices& midi, IHost& host);

    CMidiIn(const CMidiIn&) = delete;
    CMidiIn& operator=(const CMidiIn&) = delete;

    int Open(uint32_t deviceIndex, uintptr_t instance, uint32_t dataId, uint32_t errorId);
    int Close();
    bool GetByte(uint32_t& value);
    // Why the last Open returned 0.
    const OpenFailure& LastOpenFailure() const { return m_openFailure; }

    // The function registered with the platform; `instance` is the CMidiIn.
    static void MidiInCallback(MidiInHandle handle, uint32_t message, uintptr_t instance,
                               uintptr_t param1, uintptr_t param2);

private:
    CMidiIn(IMidiServices& midi, IHost& host);
    virtual ~CMidiIn();

    void OnDriverMessage(MidiInHandle handle, uint32_t message, uintptr_t param1);
    void OnLongData(MidiInHandle handle, MidiHeader* header);
    void PostData();
    void PostError(std::string_view text);
    bool PrepareBuffers();
    int FailOpen(const char* call, MmResult result); // records why, returns 0
    void ReleaseBuffers();
    bool WaitWhileBusy();
    bool DeviceStillPresent();
    int HeaderIndex(const MidiHeader* header) const;
    void GiveBack(MidiInHandle handle, int index);

    // Gives buffers back where the callback may not (see IMidiServices::CallbackMayAddBuffer).
    void StartReturner();
    void StopReturner();
    void WakeReturner(uint32_t bits);
    void ReturnerLoop();

    IMidiServices& m_midi;
    IHost& m_host;

    std::array<std::unique_ptr<MidiHeader>, kInBufferCount> m_headers;
    MidiInHandle m_handle = nullptr;
    std::array<std::unique_ptr<unsigned char[]>, kInBufferCount> m_buffers;
    const uint32_t m_bufferSize = kInBufferSize;
    std::atomic<int32_t> m_busy{0};
    std::atomic<uint8_t> m_state{IN_NEW};
    std::string m_portName;
    CInputRing m_ring;
    std::atomic<uint32_t> m_dataId{0};
    std::atomic<uint32_t> m_errorId{0};
    // An object never opened has no notice ids, so it posts nothing; nor does one kept after
    // its owner let it go.
    std::atomic<bool> m_hasIds{false};

    const bool m_callbackMayAddBuffer;
    std::thread m_returner;
    // Bits 0..kInBufferCount-1: headers to give back; kStopBit: the thread ends. Set by the
    // callback with no lock; the event is set when the mask leaves 0. Not atomic wait/notify,
    // which loses wake-ups in one of our toolchains' libraries.
    std::atomic<uint32_t> m_returnMask{0};
    CWakeEvent m_returnWake;
    OpenFailure m_openFailure;
};

} // namespace qvz
