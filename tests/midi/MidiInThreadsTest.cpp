#include "midi/MidiCtrl.h"
#include "midi/virtual/DriverThread.h"
#include "midi/virtual/VirtualMidi.h"
#include "tests/midi/MidiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace qvz {
namespace {

constexpr uint32_t kData = 33006;
constexpr uint32_t kError = 33007;
constexpr int kPort = CVirtualMidi::kInstrumentIn;

uint8_t ByteAt(size_t i) {
    return static_cast<uint8_t>((i * 131 + i / 4099) & 0xFF);
}

// A driver thread pushes several MiB through the callback while the user-interface thread
// drains them. The producer waits (by the consumer's count, not by time) until the ring has
// room, so no byte may be lost: every byte must arrive exactly once and in order.
void PushThroughTwoThreads(bool callbackMayAddBuffer) {
    CDriverThread driver;
    test::FakeHost host;
    CVirtualMidi midi(driver);
    midi.SetCallbackMayAddBuffer(callbackMayAddBuffer);
    CMidiCtrl ctrl(midi, host);
    ASSERT_TRUE(ctrl.OpenInByName(CVirtualMidi::kInstrumentInName, kData, kError));

    const size_t sizes[] = {1, 7, 300, 4096, 2821, 65536, 131071, 99991, 13};
    constexpr size_t kTotal = 4u << 20;
    std::atomic<size_t> consumed{0};
    size_t deliveries = 0;

    std::thread producer([&] {
        std::vector<uint8_t> chunk;
        size_t produced = 0;
        for (size_t n = 0; produced < kTotal; ++n) {
            const size_t size = std::min(sizes[n % std::size(sizes)], kTotal - produced);
            while (produced + size - consumed.load(std::memory_order_acquire) >=
                       CMidiIn::kInBufferSize ||
                   midi.QueuedBuffers(kPort) == 0) {
                std::this_thread::yield();
            }
            chunk.resize(size);
            for (size_t i = 0; i < size; ++i) {
                chunk[i] = ByteAt(produced + i);
            }
            midi.DeliverNow(kPort, chunk.data(), chunk.size());
            produced += size;
            ++deliveries;
        }
    });

    size_t mismatches = 0;
    size_t read = 0;
    while (read < kTotal) {
        const int b = ctrl.ReadInByte();
        if (b < 0) {
            std::this_thread::yield();
            continue;
        }
        mismatches += static_cast<uint8_t>(b) != ByteAt(read) ? 1 : 0;
        consumed.store(++read, std::memory_order_release);
    }
    producer.join();

    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(ctrl.ReadInByte(), -1);
    EXPECT_EQ(midi.LostDeliveries(), 0u);
    EXPECT_EQ(midi.CallbackAddViolations(), 0u);
    EXPECT_EQ(host.CommandCount(kData), deliveries);
    // Only the two notices of the open: no overrun, though the reader often empties the ring.
    EXPECT_EQ(host.CommandCount(kError), 2u);
    ctrl.ClosePorts(CMidiCtrl::kPortIn);
    EXPECT_FALSE(midi.InPortOpen(kPort));
}

TEST(MidiInThreadsTest, EveryByteArrivesOnceAndInOrderWhenTheCallbackGivesBuffersBack) {
    PushThroughTwoThreads(true);
}

TEST(MidiInThreadsTest, EveryByteArrivesOnceAndInOrderWhenItsOwnThreadGivesBuffersBack) {
    PushThroughTwoThreads(false);
}

TEST(DriverThreadTest, RunsActionsOnItsThreadInOrderAndDropsThePendingOnes) {
    std::vector<int> order;
    std::promise<void> done;
    std::thread::id actionThread;
    {
        CDriverThread driver;
        for (int i = 0; i < 5; ++i) {
            driver.Schedule(0, [&order, i] { order.push_back(i); });
        }
        driver.Schedule(0, [&] {
            actionThread = std::this_thread::get_id();
            driver.Schedule(0, [&] { done.set_value(); }); // actions may schedule more
        });
        done.get_future().wait();
        driver.Schedule(3600 * 1000, [&order] { order.push_back(99); });
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_NE(actionThread, std::this_thread::get_id());
}

} // namespace
} // namespace qvz
