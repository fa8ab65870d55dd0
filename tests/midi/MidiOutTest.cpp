/*
 * Exercises an output port's sends, opens and closes against a simulated driver. The fixture opens
 * the port and registers a peer that copies each message it is given into a list, to be compared
 * with what was sent. The host's sleeps move the same clock the simulated ports run on, so a send
 * that has to wait takes no real time and its wait can be measured exactly. Call counts show
 * whether a request got as far as the driver.
 */
#include "midi/MidiOut.h"
#include "midi/virtual/VirtualMidi.h"
#include "testing/doubles/RecordingHost.h"
#include "tests/midi/MidiTestSupport.h"

#include <gtest/gtest.h>

namespace qvz {
namespace {

constexpr int kPort = CVirtualMidi::kInstrumentOut;

// Needs a length of at least 1, since front and back of an empty vector are undefined; from 2 on,
// both SysEx marks are present.
std::vector<uint8_t> Message(size_t length, uint8_t fill) {
    std::vector<uint8_t> bytes(length, fill);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

class MidiOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        midi.SetPeer([this](const uint8_t* bytes, size_t length, PeerLink&) {
            received.emplace_back(bytes, bytes + length);
        });
        ASSERT_TRUE(out.Open(0));
    }
    MmResult Send(const std::vector<uint8_t>& bytes) {
        return out.SendLong(bytes.data(), static_cast<int>(bytes.size()));
    }

    // Order matters: host and midi are built from the clock, and out from midi and host.
    test::ManualScheduler clock;
    RecordingHost host{clock.AdvanceOnSleep()};
    CVirtualMidi midi{clock};
    CMidiOut out{midi, host};
    std::vector<std::vector<uint8_t>> received;
};

TEST_F(MidiOutTest, EachSendHandsOverExactlyItsOwnBytes) {
    const auto full = Message(CMidiOut::kOutBufferSize, 0x11);
    const auto tooLong = Message(CMidiOut::kOutBufferSize + 1, 0x22);
    const auto shortOne = Message(3, 0x33);

    EXPECT_EQ(Send(full), kMmNoError);
    EXPECT_EQ(Send(tooLong), kMmInvalParam); // refused, nothing sent, not latched
    EXPECT_EQ(Send(shortOne), kMmNoError);
    EXPECT_EQ(out.SendLong(shortOne.data(), -1), kMmInvalParam);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], full);
    EXPECT_EQ(received[1], shortOne);
}

TEST_F(MidiOutTest, AFailedSendIsLatchedForTheObjectsLife) {
    const auto message = Message(8, 0x44);
    midi.FailNext(VirtualOp::OutLongMsg, kMmNoMem);
    EXPECT_EQ(Send(message), kMmNoMem);
    EXPECT_EQ(Send(message), kMmNoMem); // the port would take it now, but is not asked
    // The failed call is counted too, so 1 shows that the second send never reached the port.
    EXPECT_EQ(midi.Calls(VirtualOp::OutLongMsg), 1u);
    EXPECT_TRUE(received.empty());
}

TEST_F(MidiOutTest, ASendWaitsForThePreviousMessageToLeave) {
    midi.SetOutByteTimeUs(320); // a MIDI wire: 4096 bytes take 1311 ms
    const auto first = Message(CMidiOut::kOutBufferSize, 0x55);
    const auto second = Message(8, 0x66);
    ASSERT_EQ(Send(first), kMmNoError);
    // Taken after the first send, so only the second one's wait is measured: 4096 * 320 us =
    // 1310.72 ms, rounded up.
    const uint32_t start = clock.NowMs();
    EXPECT_EQ(Send(second), kMmNoError);
    EXPECT_EQ(clock.NowMs() - start, 1311u);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1], second);
}

TEST_F(MidiOutTest, AMessageThatDoesNotLeaveIsNeverOverwritten) {
    midi.SetOutByteTimeUs(10000); // 4096 bytes take 41 s
    const auto first = Message(CMidiOut::kOutBufferSize, 0x77);
    const auto second = Message(8, 0x78);
    ASSERT_EQ(Send(first), kMmNoError);
    const uint32_t start = clock.NowMs();
    EXPECT_EQ(Send(second), kMidiErrStillPlaying);
    EXPECT_EQ(clock.NowMs() - start, CMidiOut::kSendWaitMs + 1);
    // The peer already has the first message, though the port is still busy with it.
    EXPECT_EQ(received.size(), 1u);

    // Longer than the whole 40.96 s the first message needs, however much the wait above used up.
    clock.Advance(41000); // it has left; the refusal was not latched
    EXPECT_EQ(Send(second), kMmNoError);
    EXPECT_EQ(received.size(), 2u);
}

TEST_F(MidiOutTest, CloseResetsAndClosesOnceAndNotAfterUnplug) {
    out.Close();
    out.Close();
    EXPECT_EQ(midi.Calls(VirtualOp::OutReset), 1u);
    EXPECT_EQ(midi.Calls(VirtualOp::OutClose), 1u);
    EXPECT_FALSE(midi.OutPortOpen(kPort));
    EXPECT_NE(Send(Message(3, 0)), kMmNoError); // no buffer any more
    EXPECT_EQ(received.size(), 0u);

    ASSERT_TRUE(out.Open(0));
    midi.Unplug();
    out.Close();
    // The counts run on from the first close, so an unchanged 1 means closing after the unplug
    // made neither call.
    EXPECT_EQ(midi.Calls(VirtualOp::OutReset), 1u);
    EXPECT_EQ(midi.Calls(VirtualOp::OutClose), 1u);
}

TEST(MidiOutObjectTest, FailedOpens) {
    test::ManualScheduler clock;
    RecordingHost host(clock.AdvanceOnSleep());
    CVirtualMidi midi(clock);
    {
        CMidiOut never(midi, host);
        const uint8_t bytes[] = {0xF0, 0xF7};
        EXPECT_NE(never.SendLong(bytes, 2), kMmNoError);
    }
    {
        CMidiOut out(midi, host);
        // The port is opened before its header is prepared, so a failure here leaves it open.
        midi.FailNext(VirtualOp::OutPrepareHeader, kMmNoMem);
        EXPECT_FALSE(out.Open(0));
        EXPECT_TRUE(midi.OutPortOpen(kPort)); // left open until Close
        out.Close();
        EXPECT_FALSE(midi.OutPortOpen(kPort));
    }
    EXPECT_EQ(midi.Calls(VirtualOp::OutLongMsg), 0u);
}

} // namespace
} // namespace qvz
