#pragma once

#include "host/Host.h"
#include "midi/MidiServices.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qvz {

enum InState : uint8_t { IN_NEW = 0, IN_OPEN = 1, IN_STOPPING = 3 };

// One MIDI input port: driver buffers filled by the platform on its own thread, copied into a
// single-producer, single-consumer ring that the user-interface thread drains with GetByte.
class CMidiIn {
public:
    static constexpr uint32_t kRingSize = 0x20000;
    // A driver fills and returns buffers in bursts (a reply in pieces, another device's SysEx)
    // faster than any thread can give them back, so a burst must find enough queued: 16 leave
    // room for bursts of 8 deliveries and more. Each holds two of the longest replies.
    static constexpr uint32_t kInBufferSize = 0x2000;
    static constexpr int kInBufferCount = 16;
    static constexpr uint32_t kPortWaitMs = 1000;
    static constexpr uint32_t kPollMs = 1;
    static constexpr uint32_t kStopPauseMs = 100;

    CMidiIn(IMidiServices& midi, IHost& host);
    virtual ~CMidiIn();

    CMidiIn(const CMidiIn&) = delete;
    CMidiIn& operator=(const CMidiIn&) = delete;

    int Open(uint32_t deviceIndex, uintptr_t instance, uint32_t dataId, uint32_t errorId);
    int Close();
    bool GetByte(uint32_t& value);

    // Deletes an input object. When its port cannot be closed the driver may still call back
    // into it or fill its buffers, so the object is then kept alive for good instead.
    static void Dispose(std::unique_ptr<CMidiIn> in);

    // The function registered with the platform; `instance` is the CMidiIn.
    static void MidiInCallback(MidiInHandle handle, uint32_t message, uintptr_t instance,
                               uintptr_t param1, uintptr_t param2);

private:
    static constexpr uint32_t kPositionBits = 17;
    static_assert((1u << kPositionBits) == kRingSize);
    static constexpr uint32_t Position(uint32_t index) { return index & (kRingSize - 1); }
    static constexpr uint32_t Epoch(uint32_t index) { return index >> kPositionBits; }
    static constexpr uint32_t Pack(uint32_t epoch, uint32_t position) {
        return (epoch << kPositionBits) | position;
    }
    static constexpr uint32_t Next(uint32_t position) {
        return position + 1 == kRingSize ? 0 : position + 1;
    }

    void OnDriverMessage(MidiInHandle handle, uint32_t message, uintptr_t param1);
    void OnLongData(MidiInHandle handle, MidiHeader* header);
    void PutByte(uint8_t value);
    void PostData();
    void PostError(const std::string& text);
    bool PrepareBuffers();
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
    std::array<std::unique_ptr<char[]>, kInBufferCount> m_buffers;
    const uint32_t m_bufferSize = kInBufferSize;
    // Ring indices: the position in the low kPositionBits, above it an epoch that each overrun
    // advances, so that the reader can never act on a position from before the overrun.
    std::atomic<uint32_t> m_readIndex{0};
    std::atomic<uint32_t> m_writeIndex{0};
    std::atomic<uint32_t> m_epochStart{0}; // the write index at which the current epoch began
    std::atomic<int32_t> m_busy{0};
    std::atomic<uint8_t> m_state{IN_NEW};
    std::string m_portName;
    // Bytes are atomic (relaxed) because an overrun lets the writer reuse a slot the reader may
    // be reading; the indices carry the release/acquire ordering.
    std::unique_ptr<std::atomic<uint8_t>[]> m_ring;
    std::atomic<uint32_t> m_dataId{0};
    std::atomic<uint32_t> m_errorId{0};
    // An object never opened has no notice ids, so it posts nothing.
    std::atomic<bool> m_hasIds{false};
    std::mutex m_lock;

    const bool m_callbackMayAddBuffer;
    std::thread m_returner;
    // Bits 0..kInBufferCount-1: headers to give back; kStopBit: the thread ends. A mutex and a
    // condition variable, not atomic wait/notify, which loses wake-ups in one of our toolchains'
    // libraries.
    std::mutex m_returnMutex;
    std::condition_variable m_returnWake;
    uint32_t m_returnMask = 0;
    bool m_closedByDispose = false;
};

} // namespace qvz
