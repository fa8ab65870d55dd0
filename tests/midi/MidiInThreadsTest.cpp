#include "midi/InstrumentPortNames.h"
#include "midi/MidiCtrl.h"
#include "midi/WakeEvent.h"
#include "midi/virtual/DriverThread.h"
#include "midi/virtual/VirtualMidi.h"
#include "testing/doubles/RecordingHost.h"
#include "tests/midi/MidiTestSupport.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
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
// drains them (bytes of no MIDI stream, put into the buffers as they are). The producer waits (by
// the consumer's count, not by time) until the ring has room, so no byte may be lost: every byte
// must arrive exactly once and in order.
void PushThroughTwoThreads(bool callbackMayAddBuffer) {
    CDriverThread driver;
    RecordingHost host;
    CVirtualMidi midi(driver);
    midi.SetCallbackMayAddBuffer(callbackMayAddBuffer);
    CMidiCtrl ctrl(midi, host);
    ASSERT_TRUE(ctrl.OpenInByName(kInPortName, kData, kError));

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
            midi.DeliverRawNow(kPort, chunk.data(), chunk.size());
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
    EXPECT_EQ(host.PostedCount(kData), deliveries);
    // Only the two notices of the open: no overrun, though the reader often empties the ring.
    EXPECT_EQ(host.PostedCount(kError), 2u);
    ctrl.ClosePorts(CMidiCtrl::kPortIn);
    EXPECT_FALSE(midi.InPortOpen(kPort));
}

TEST(MidiInThreadsTest, EveryByteArrivesOnceAndInOrderWhenTheCallbackGivesBuffersBack) {
    PushThroughTwoThreads(true);
}

TEST(MidiInThreadsTest, EveryByteArrivesOnceAndInOrderWhenItsOwnThreadGivesBuffersBack) {
    PushThroughTwoThreads(false);
}

// Both threads on one processor, so the scheduler stops the reader at any instruction,
// also between its look at the ring and its step past the byte it took.
void ShareOneProcessor() {
#if defined(__linux__)
    const int cpu = sched_getcpu();
    if (cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
    }
#endif
}

// A stream of numbered words: the number's four 7-bit fields, the first with the top bit set,
// then the same fields again, each under a mask of its own. A word an overrun cut (the first
// part from before it, the rest from after it) passes the check only when it is one of the two
// real words, so a reader can tell which part of the stream it is in (a single check byte
// lets one cut word in 128 through).
constexpr size_t kWordBytes = 8;
constexpr uint8_t kFieldMasks[4] = {0x2A, 0x55, 0x33, 0x66};

uint8_t WordStreamByte(size_t position) {
    const auto word = static_cast<uint32_t>(position / kWordBytes);
    const uint8_t fields[4] = {
        static_cast<uint8_t>((word >> 21) & 0x7F), static_cast<uint8_t>((word >> 14) & 0x7F),
        static_cast<uint8_t>((word >> 7) & 0x7F), static_cast<uint8_t>(word & 0x7F)};
    const size_t at = position % kWordBytes;
    if (at == 0) {
        return static_cast<uint8_t>(0x80 | fields[0]);
    }
    return at < 4 ? fields[at] : static_cast<uint8_t>(fields[at - 4] ^ kFieldMasks[at - 4]);
}

// A driver that outruns a slow reader: the ring overruns again and again, often while the
// reader is in the middle of taking a byte. Whatever position it then holds must not lead it
// back into bytes from before the overrun: the words it reads only ever go forward.
TEST(MidiInThreadsTest, AReaderCaughtByOverrunsNeverGoesBackInTheStream) {
    ShareOneProcessor();
    CDriverThread driver;
    RecordingHost host;
    CVirtualMidi midi(driver);
    CMidiCtrl ctrl(midi, host);
    ASSERT_TRUE(ctrl.OpenInByName(kInPortName, kData, kError));

    constexpr size_t kChunk = 65536;
    constexpr size_t kTotal = 32u << 20;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        ShareOneProcessor();
        std::vector<uint8_t> chunk(kChunk);
        for (size_t produced = 0; produced < kTotal; produced += kChunk) {
            for (size_t i = 0; i < kChunk; ++i) {
                chunk[i] = WordStreamByte(produced + i);
            }
            while (midi.QueuedBuffers(kPort) == 0) { // the buffers' own thread shares the CPU
                std::this_thread::yield();
            }
            midi.DeliverRawNow(kPort, chunk.data(), chunk.size());
        }
        done.store(true, std::memory_order_release);
    });

    uint8_t word[kWordBytes] = {};
    int have = -1; // bytes of the current word; -1: waiting for a first byte
    int64_t last = -1;
    size_t words = 0;
    size_t backwards = 0;
    volatile uint32_t work = 0;
    for (;;) {
        const bool finished = done.load(std::memory_order_acquire);
        const int b = ctrl.ReadInByte();
        if (b < 0) {
            if (finished) {
                break;
            }
            continue;
        }
        for (int i = 0; i < 16; ++i) { // slower than the driver, so it is caught mid-read
            work = work + 1;
        }
        if ((b & 0x80) != 0) {
            word[0] = static_cast<uint8_t>(b & 0x7F);
            have = 1;
            continue;
        }
        if (have < 0) {
            continue;
        }
        word[have++] = static_cast<uint8_t>(b);
        if (have < static_cast<int>(kWordBytes)) {
            continue;
        }
        have = -1;
        bool whole = true;
        for (int field = 0; field < 4; ++field) {
            whole = whole && (word[field] ^ kFieldMasks[field]) == word[field + 4];
        }
        if (!whole) {
            continue; // cut by an overrun
        }
        const int64_t number =
            (int64_t{word[0]} << 21) | (word[1] << 14) | (word[2] << 7) | word[3];
        backwards += number <= last ? 1 : 0;
        last = number;
        ++words;
    }
    producer.join();

    const size_t overruns = host.PostedCount(kError) - 2; // less the notices of the open
    EXPECT_GT(overruns, 0u);
    EXPECT_GT(words, 0u);
    EXPECT_EQ(backwards, 0u);
    EXPECT_EQ(midi.LostDeliveries(), 0u);
    ctrl.ClosePorts(CMidiCtrl::kPortIn);
}

// Ports where bytes arrive just as a close begins (at its first stop), so they wake the thread
// that gives buffers back. That thread's give-back is held until the reset begins, or for
// 100 ms: a thread still running at the reset then shows, whatever the scheduler does.
class CloseRacingPorts : public CVirtualMidi {
public:
    using CVirtualMidi::CVirtualMidi;

    MmResult InStop(MidiInHandle handle) override {
        if (!m_delivered.exchange(true)) {
            const uint8_t late[] = {0xF0, 0x7D, 0xF7};
            DeliverNow(kPort, late, sizeof late);
        }
        return CVirtualMidi::InStop(handle);
    }
    MmResult InReset(MidiInHandle handle) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_inReset = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, kHold, [this] { return m_addsDuringReset > 0; });
        lock.unlock();
        return CVirtualMidi::InReset(handle);
    }
    MmResult InAddBuffer(MidiInHandle handle, MidiHeader* header, uint32_t size) override {
        if (std::this_thread::get_id() != m_mainThread) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait_for(lock, kHold, [this] { return m_inReset; });
            if (m_inReset) {
                ++m_addsDuringReset;
                m_changed.notify_all();
            }
        }
        return CVirtualMidi::InAddBuffer(handle, header, size);
    }
    int AddsDuringReset() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_addsDuringReset;
    }

private:
    static constexpr std::chrono::milliseconds kHold{100};
    const std::thread::id m_mainThread = std::this_thread::get_id();
    std::atomic<bool> m_delivered{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_inReset = false;
    int m_addsDuringReset = 0;
};

// The thread that gives buffers back is gone before the reset: otherwise it queues a buffer
// the reset is returning, and the close finds the port still holding it.
TEST(MidiInThreadsTest, TheReturnThreadEndsBeforeTheReset) {
    CDriverThread driver;
    RecordingHost host;
    CloseRacingPorts midi(driver);
    CMidiCtrl ctrl(midi, host);
    ASSERT_TRUE(ctrl.OpenInByName(kInPortName, kData, kError));

    ctrl.ClosePorts(CMidiCtrl::kPortIn);
    EXPECT_EQ(midi.AddsDuringReset(), 0);
    EXPECT_FALSE(midi.InPortOpen(kPort));
    EXPECT_EQ(midi.CallbackAddViolations(), 0u);
}

// One delivery of a burst: SysEx bytes in a buffer, or a short message (`bytes` empty).
struct Piece {
    std::vector<uint8_t> bytes;
    uint32_t shortMessage = 0;
};

const std::vector<uint8_t> kReply = {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x00, 0x42, 0x4E, 0x56, 0x33,
                                     0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11, 0xF7};
const std::vector<uint8_t> kForeign = {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x43, 0x00, 0xF7};
const Piece kOther{kForeign};
const Piece kNoteOn{{}, 0x7F3C90};
const Piece kClock{{}, 0xF8};
using Pieces = std::vector<Piece>;

// `reply` cut before each of `cuts` (ascending), one piece each.
std::vector<Piece> Cut(const std::vector<uint8_t>& reply, std::vector<size_t> cuts) {
    std::vector<Piece> pieces;
    cuts.push_back(reply.size());
    size_t begin = 0;
    for (size_t end : cuts) {
        pieces.push_back({std::vector<uint8_t>(reply.begin() + begin, reply.begin() + end)});
        begin = end;
    }
    return pieces;
}

std::vector<Piece> Join(std::initializer_list<std::vector<Piece>> parts) {
    std::vector<Piece> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Every delivery of a burst comes at the same instant, one after the other on the driver's
// thread, while the input's own thread gives buffers back as it gets to them (the callback may
// not): nothing may be lost, whenever that thread runs. Each burst comes twice, a millisecond
// apart, so the buffers of the first must have gone back: the ports wait for them.
void ExpectBurstArrivesWhole(const std::vector<Piece>& burst) {
    test::ManualScheduler clock;
    RecordingHost host(clock.AdvanceOnSleep());
    CVirtualMidi midi(clock);
    CMidiCtrl ctrl(midi, host);
    ASSERT_TRUE(ctrl.OpenInByName(kInPortName, kData, kError));

    std::vector<uint8_t> expected;
    for (const Piece& piece : burst) {
        expected.insert(expected.end(), piece.bytes.begin(), piece.bytes.end());
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (const Piece& piece : burst) {
            if (piece.bytes.empty()) {
                clock.Schedule(1, [&midi, message = piece.shortMessage] {
                    midi.DeliverShortNow(kPort, kMimData, message);
                });
            } else {
                midi.Deliver(kPort, 1, piece.bytes);
            }
        }
        clock.Advance(1);
        EXPECT_EQ(midi.LostDeliveries(), 0u);
        std::vector<uint8_t> read;
        for (int b = ctrl.ReadInByte(); b != -1; b = ctrl.ReadInByte()) {
            read.push_back(static_cast<uint8_t>(b));
        }
        EXPECT_EQ(read, expected);
    }
    EXPECT_EQ(midi.CallbackAddViolations(), 0u);
    EXPECT_EQ(midi.GiveBackWaitsExceeded(), 0u);
}

TEST(MidiInBurstTest, NothingOfABurstIsLostWhenTheCallbackMayNotGiveBuffersBack) {
    struct Case {
        std::string what;
        std::vector<Piece> burst;
    };
    std::vector<Case> cases = {
        {"another device's SysEx, a Note On, the reply in two pieces",
         Join({Pieces{kOther, kNoteOn}, Cut(kReply, {4})})},
        {"the reply in eight pieces", Cut(kReply, {1, 2, 3, 7, 8, 12, 18})},
        {"eight whole replies", Pieces(8, Piece{kReply})},
        {"short messages among SysEx pieces",
         Join({Pieces{kClock, kNoteOn}, Cut(kForeign, {3}), Pieces{kClock},
               Cut(kReply, {2, 5, 9, 11, 14}), Pieces{kNoteOn, kClock}})},
        {"as many pieces as there are buffers",
         Cut(kReply, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})},
    };
    for (size_t cut = 1; cut < kReply.size(); ++cut) {
        cases.push_back({"the reply cut before byte " + std::to_string(cut),
                         Join({Pieces{kOther, kNoteOn}, Cut(kReply, {cut}), Pieces{kOther}})});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectBurstArrivesWhole(c.burst);
    }
}

// The return thread's wake-up, on each platform's event: a set that comes before the wait is
// kept, and two threads handing a turn back and forth never lose one (a lost set hangs).
TEST(WakeEventTest, ASetIsKeptUntilTheWaitAndNoneIsLostBetweenThreads) {
    CWakeEvent early;
    ASSERT_TRUE(early.Valid());
    early.Set();
    early.Set();
    early.Wait(); // returns at once

    CWakeEvent ping;
    CWakeEvent pong;
    constexpr int kRounds = 5000;
    int turns = 0; // handed over by the events alone
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            ping.Wait();
            ++turns;
            pong.Set();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ping.Set();
        pong.Wait();
        ++turns;
    }
    other.join();
    EXPECT_EQ(turns, 2 * kRounds);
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
