/*
 * Sends one model request from CMidiCtrl through CVirtualMidi and InstrumentPeer to a
 * VirtualInstrument, and reads the answer back the same way. Time is that of the ManualScheduler,
 * so the reply cannot arrive until the test advances the clock.
 */
#include "testing/peer/InstrumentPeer.h"
#include "instrument/VirtualInstrument.h"
#include "midi/InstrumentPortNames.h"
#include "midi/MidiCtrl.h"
#include "midi/virtual/VirtualMidi.h"
#include "protocol/Replies.h"
#include "protocol/Requests.h"
#include "testing/doubles/RecordingHost.h"
#include "tests/midi/MidiTestSupport.h"

#include <gtest/gtest.h>

namespace qvz {
namespace {

constexpr uint32_t kData = 33006;
constexpr uint32_t kError = 33007;

TEST(InstrumentPeerTest, ARequestIsAnsweredAnnouncedAndReadBackByteByByte) {
    test::ManualScheduler clock;
    RecordingHost host(clock.AdvanceOnSleep());
    CVirtualMidi midi(clock);
    VirtualInstrument instrument("NV42");
    InstrumentTiming timing;
    // Opens a gap after the send in which ReadInByte must still give -1.
    timing.replyDelayMs = 20;
    instrument.SetTiming(timing);
    InstrumentPeer peer(instrument);
    midi.SetPeer(peer);

    CMidiCtrl ctrl(midi, host);
    ASSERT_TRUE(ctrl.OpenInByName(kInPortName, kData, kError));
    ASSERT_TRUE(ctrl.OpenOutByName(kOutPortName));
    // Drops whatever opening the ports posted, so the later comparison sees only what the answer
    // caused.
    host.ClearPosts();

    uint8_t request[16] = {};
    const size_t length = BuildModelRequest(request);
    EXPECT_EQ(ctrl.SendSysEx(request, static_cast<int>(length)), 0);
    EXPECT_EQ(instrument.RequestCount(RequestKind::Model), 1u);
    EXPECT_EQ(ctrl.ReadInByte(), -1); // the answer is still on its way

    clock.Advance(1000);
    // One post for the whole reply, not one for each byte, and no kError.
    EXPECT_EQ(host.Posted(), std::vector<uint32_t>{kData});
    std::vector<uint8_t> reply;
    for (int b = ctrl.ReadInByte(); b != -1; b = ctrl.ReadInByte()) {
        reply.push_back(static_cast<uint8_t>(b));
    }
    ASSERT_TRUE(PassesFrameTest(reply.data(), reply.size()));
    EXPECT_EQ(ReadModelText(reply.data(), reply.size()), "NV42");
    EXPECT_EQ(reply.back(), 0xF7);
}

} // namespace
} // namespace qvz
