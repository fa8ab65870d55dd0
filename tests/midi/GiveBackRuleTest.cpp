// The virtual ports on a virtual clock with a client that gives its buffers back from a thread
// of its own: whether a delivery finds a buffer queued may not depend on that thread's speed.
#include "midi/virtual/VirtualMidi.h"
#include "tests/midi/ClientBuffer.h"
#include "tests/midi/MidiTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace qvz {
namespace {

using namespace std::chrono_literals;
constexpr int kPort = CVirtualMidi::kInstrumentIn;

// One buffer, given back by the client's own thread some real time after each callback, or
// never.
class SlowClient {
public:
    SlowClient(CVirtualMidi& midi, std::optional<std::chrono::milliseconds> delay)
        : m_midi(midi), m_delay(delay), m_thread([this] { GiveBack(); }) {}
    ~SlowClient() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void Open() {
        ASSERT_EQ(
            m_midi.InOpen(&handle, 0, &SlowClient::Callback, reinterpret_cast<uintptr_t>(this)),
            kMmNoError);
        ASSERT_EQ(m_midi.InPrepareHeader(handle, m_buffer.Ptr(), test::kHeaderSize), kMmNoError);
        ASSERT_EQ(m_midi.InAddBuffer(handle, m_buffer.Ptr(), test::kHeaderSize), kMmNoError);
        ASSERT_EQ(m_midi.InStart(handle), kMmNoError);
    }
    size_t Received() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

    MidiInHandle handle = nullptr;

private:
    static void Callback(MidiInHandle, uint32_t message, uintptr_t instance, uintptr_t param1,
                         uintptr_t) {
        if (message != kMimLongData) {
            return;
        }
        auto& client = *reinterpret_cast<SlowClient*>(instance);
        {
            const std::lock_guard<std::mutex> lock(client.m_mutex);
            ++client.m_received;
            client.m_pending.push_back(reinterpret_cast<MidiHeader*>(param1));
        }
        client.m_wake.notify_all();
    }

    void GiveBack() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_pending.empty(); });
            if (m_stop) {
                return;
            }
            MidiHeader* header = m_pending.front();
            m_pending.pop_front();
            if (!m_delay) {
                continue;
            }
            lock.unlock();
            std::this_thread::sleep_for(*m_delay); // a thread slower than the clock
            m_midi.InAddBuffer(handle, header, test::kHeaderSize);
            lock.lock();
        }
    }

    CVirtualMidi& m_midi;
    const std::optional<std::chrono::milliseconds> m_delay;
    test::ClientBuffer m_buffer;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<MidiHeader*> m_pending;
    size_t m_received = 0;
    bool m_stop = false;
    std::thread m_thread;
};

const std::vector<uint8_t> kReply = {0xF0, 0x7D, 0x01, 0xF7};

// Whatever the client's thread does, a buffer handed back at one instant is there again for
// the next instant and not before: with one buffer, one delivery of each instant arrives.
TEST(GiveBackRule, ABufferComesBackForTheNextInstantAndNotBefore) {
    struct Case {
        const char* what;
        std::vector<uint32_t> atMs; // one delivery each
        std::chrono::milliseconds giveBackMs;
        size_t received;
    };
    const Case cases[] = {
        {"five instants, each buffer back 5 ms later", {1, 2, 3, 4, 5}, 5ms, 5},
        {"three at one instant, the buffer back at once", {1, 1, 1}, 0ms, 1},
        {"two instants of two, the buffer back 5 ms later", {1, 1, 2, 2}, 5ms, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ManualScheduler clock;
        CVirtualMidi midi(clock);
        SlowClient client(midi, c.giveBackMs);
        client.Open();
        for (uint32_t at : c.atMs) {
            midi.Deliver(kPort, at, kReply);
        }
        clock.Advance(10);
        EXPECT_EQ(client.Received(), c.received);
        EXPECT_EQ(midi.LostDeliveries(), c.atMs.size() - c.received);
        EXPECT_EQ(midi.GiveBackWaitsExceeded(), 0u);
        EXPECT_TRUE(midi.AwaitBuffersBack());
    }
}

TEST(GiveBackRule, ABufferNeverGivenBackWaitsOutTheLimitOnceAndIsCounted) {
    test::ManualScheduler clock;
    CVirtualMidi midi(clock);
    midi.SetGiveBackWait(20ms);
    SlowClient client(midi, std::nullopt);
    client.Open();
    midi.Deliver(kPort, 1, kReply);
    midi.Deliver(kPort, 2, kReply);
    clock.Advance(2);
    EXPECT_EQ(client.Received(), 1u);
    EXPECT_EQ(midi.LostDeliveries(), 1u);
    EXPECT_EQ(midi.GiveBackWaitsExceeded(), 1u);
}

// A client that stops its input keeps its buffers: nothing is then waited for.
TEST(GiveBackRule, AStoppedInputEndsTheWait) {
    test::ManualScheduler clock;
    CVirtualMidi midi(clock);
    SlowClient client(midi, std::nullopt);
    client.Open();
    midi.Deliver(kPort, 1, kReply);
    clock.Schedule(2, [&] { midi.InStop(client.handle); });
    midi.Deliver(kPort, 3, kReply);
    clock.Advance(3);
    EXPECT_EQ(client.Received(), 1u);
    EXPECT_EQ(midi.GiveBackWaitsExceeded(), 0u);
}

} // namespace
} // namespace qvz
