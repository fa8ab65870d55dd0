// The virtual ports with a seed's habits: the driver's side calls back from threads of its own
// taking turns, one at a time, each delivery in the order it came; a send that blocks keeps its
// caller on the virtual clock until the message has gone while input goes on.
#include "midi/virtual/VirtualMidi.h"
#include "tests/midi/MidiTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace qvz {
namespace {

// Records what the callback sees, on which thread and at what virtual time. Returned headers are
// only noted inside the callback; GiveBack queues them again from the test's thread.
struct Client {
    static void Callback(MidiInHandle, uint32_t message, uintptr_t instance, uintptr_t param1,
                         uintptr_t) {
        auto& self = *reinterpret_cast<Client*>(instance);
        // Counted before the mutex is taken. Inside the lock, callbacks that overlap would wait
        // for each other and the count could never pass 1.
        const int running = ++self.running;
        self.mostAtOnce = std::max(self.mostAtOnce.load(), running);
        {
            const std::lock_guard<std::mutex> lock(self.mutex);
            if (message == kMimLongData) {
                const auto* h = reinterpret_cast<const MidiHeader*>(param1);
                self.bytes.insert(self.bytes.end(), h->lpData, h->lpData + h->dwBytesRecorded);
                self.returned.push_back(const_cast<MidiHeader*>(h));
                self.deliveryThreads.insert(std::this_thread::get_id());
                self.at.push_back(self.clock->NowMs());
            } else {
                // Anything but a returned buffer lands here; in these tests that is the open
                // notice while the checks are made.
                self.noticeThreads.insert(std::this_thread::get_id());
            }
        }
        --self.running;
    }
    // Gives back what came, as the installer's own thread does between deliveries.
    void GiveBack(CVirtualMidi& midi, MidiInHandle handle) {
        // The lock stays held across InAddBuffer, so this relies on that call not running the
        // callback on the same thread: the mutex is not recursive.
        const std::lock_guard<std::mutex> lock(mutex);
        for (MidiHeader* h : returned) {
            midi.InAddBuffer(handle, h, sizeof(MidiHeader));
        }
        returned.clear();
    }

    // Must be set before input arrives, because the callback reads the time through it for each
    // returned buffer.
    test::ManualScheduler* clock = nullptr;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::mutex mutex;
    std::vector<uint8_t> bytes;
    std::vector<MidiHeader*> returned;
    std::vector<uint32_t> at;
    std::set<std::thread::id> deliveryThreads;
    std::set<std::thread::id> noticeThreads;
};

// The headers point into data of the same object, so it must neither move nor go away while its
// buffers are queued.
struct Buffers {
    std::array<std::array<char, 64>, 4> data{};
    std::array<MidiHeader, 4> headers{};
    void Queue(CVirtualMidi& midi, MidiInHandle handle) {
        for (size_t k = 0; k < headers.size(); ++k) {
            headers[k].lpData = data[k].data();
            headers[k].dwBufferLength = static_cast<uint32_t>(data[k].size());
            midi.InPrepareHeader(handle, &headers[k], sizeof(MidiHeader));
            midi.InAddBuffer(handle, &headers[k], sizeof(MidiHeader));
        }
    }
};

// The input opened for `client`, its buffers queued and started; null when a call failed.
MidiInHandle OpenStarted(CVirtualMidi& midi, Client& client, Buffers& buffers) {
    MidiInHandle in = nullptr;
    if (midi.InOpen(&in, 0, &Client::Callback, reinterpret_cast<uintptr_t>(&client)) !=
        kMmNoError) {
        return nullptr;
    }
    buffers.Queue(midi, in);
    return midi.InStart(in) == kMmNoError ? in : nullptr;
}

// Forty deliveries, one per millisecond, with three callback threads. The bytes show the order,
// the counter that turns never overlap, and the thread ids who made the calls.
TEST(VirtualHabits, TheDriversCallbacksComeFromItsThreadsTakingTurnsInOrder) {
    test::ManualScheduler clock;
    CVirtualMidi midi(clock);
    DriverHabits habits;
    habits.seed = 5;
    habits.callbackThreads = 3;
    midi.SetHabits(habits);
    Client client;
    client.clock = &clock;
    Buffers buffers;
    const MidiInHandle in = OpenStarted(midi, client, buffers);
    ASSERT_NE(in, nullptr);
    std::vector<uint8_t> sent;
    // Each SysEx carries its own number, so a lost or swapped delivery changes the joined bytes.
    // The data bytes reach 40 at most and stay below 0x80, where a status byte would begin.
    for (uint8_t k = 0; k < 40; ++k) {
        const std::vector<uint8_t> sysEx = {0xF0, k, static_cast<uint8_t>(k + 1), 0xF7};
        sent.insert(sent.end(), sysEx.begin(), sysEx.end());
        // Due in 1 ms, which the next line lets pass. Giving the buffer back in the same round is
        // why four buffers last for forty messages.
        midi.Deliver(0, 1, sysEx);
        clock.Advance(1);
        client.GiveBack(midi, in);
    }
    // These checks stand before the reset, because the buffers it returns are long messages too
    // and would be recorded with their threads.
    EXPECT_EQ(client.bytes, sent);
    EXPECT_EQ(client.mostAtOnce.load(), 1) << "never two callbacks at once";
    EXPECT_EQ(client.deliveryThreads.size(), 3u);
    EXPECT_EQ(client.deliveryThreads.count(std::this_thread::get_id()), 0u);
    EXPECT_EQ(client.noticeThreads, std::set<std::thread::id>{std::this_thread::get_id()})
        << "the open notice comes inside the caller's own call";
    EXPECT_EQ(midi.InReset(in), kMmNoError);
    EXPECT_EQ(midi.InClose(in), kMmNoError);
}

// Nobody advances the clock after the send begins, so all the time seen below passed inside
// OutLongMsg itself.
TEST(VirtualHabits, ASendThatBlocksKeepsItsCallerUntilGoneWhileInputGoesOn) {
    test::ManualScheduler clock;
    CVirtualMidi midi(clock);
    DriverHabits habits;
    habits.sendBlocks = true;
    habits.sendPieceBytes = kServicesPieceBytes;
    midi.SetHabits(habits);
    midi.SetOutByteTimeUs(10);
    midi.SetPeer([](const uint8_t*, size_t, PeerLink& link) {
        link.Reply(5, {0xF0, 0x7D, 0xF7}); // counted from the hand-over
    });
    Client client;
    client.clock = &clock;
    Buffers buffers;
    const MidiInHandle in = OpenStarted(midi, client, buffers);
    ASSERT_NE(in, nullptr);
    MidiOutHandle out = nullptr;
    ASSERT_EQ(midi.OutOpen(&out, 0), kMmNoError);
    // 2821 bytes make two pieces, 2048 + 773. The header points into this vector, which therefore
    // has to outlive the send.
    std::vector<char> packet(2821, 0x11);
    packet.front() = static_cast<char>(0xF0);
    packet.back() = static_cast<char>(0xF7);
    MidiHeader header;
    header.lpData = packet.data();
    header.dwBufferLength = static_cast<uint32_t>(packet.size());
    ASSERT_EQ(midi.OutPrepareHeader(out, &header, sizeof header), kMmNoError);
    // Starts the send at 100, so the expected times can't be mistaken for ones counted from zero.
    clock.Advance(100);

    ASSERT_EQ(midi.OutLongMsg(out, &header, sizeof header), kMmNoError);
    // 2048 bytes take 20.48 ms and 773 take 7.73 ms; each piece is rounded up to whole
    // milliseconds, 21 and 8, so the call returns at 129.
    EXPECT_EQ(clock.NowMs(), 100u + 21 + 8) << "two pieces, 2048 and 773 bytes at 10 us each";
    EXPECT_NE(header.dwFlags & kMhdrDone, 0u) << "done before the call returned";
    // The message was handed to the peer at 100, so its reply is due at 105, while the first piece
    // is still going out until 121.
    EXPECT_EQ(client.at, std::vector<uint32_t>{105}) << "the reply came during the call";
    const PortCounts counts = midi.Counts();
    // Both counters count messages, not pieces: one send of two pieces adds 1 to each.
    EXPECT_EQ(counts.sendsBlocked, 1u);
    EXPECT_EQ(counts.sentInPieces, 1u);
}

} // namespace
} // namespace qvz
