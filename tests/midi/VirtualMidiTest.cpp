/*
 * Exercises the virtual ports, alone and beneath CMidiCtrl, on a clock that moves only when a test
 * or a sleep through the host advances it. A peer plays the device: it gets what is sent and
 * answers with actions that have a delay, and advancing the clock carries them out. Results are
 * read from the messages posted to RecordingHost, from observers and listeners that write a log,
 * and from the ports' own counters. Because time is virtual, the tests can demand exact
 * milliseconds and an exact order.
 */
#include "midi/virtual/VirtualMidi.h"
#include "midi/InstrumentPortNames.h"
#include "midi/MidiCtrl.h"
#include "testing/doubles/RecordingHost.h"
#include "tests/midi/MidiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qvz {
namespace {

// Message ids handed to OpenInByName and read back from host.Posted(). They must differ, so that a
// post for data can be told from one for an error.
constexpr uint32_t kData = 33006;
constexpr uint32_t kError = 33007;
const std::string kIn = kInPortName;
const std::string kOut = kOutPortName;

TEST(VirtualMidiTest, StartPortsSayWhichNamedPortsExist) {
    struct Case {
        StartPorts start;
        uint32_t ins;
        uint32_t outs;
    };
    for (const Case& c : {Case{StartPorts::Both, 1, 1}, Case{StartPorts::InOnly, 1, 0},
                          Case{StartPorts::OutOnly, 0, 1}, Case{StartPorts::None, 0, 0}}) {
        test::ManualScheduler clock;
        CVirtualMidi midi(clock, c.start);
        EXPECT_EQ(midi.InGetNumDevs(), c.ins);
        EXPECT_EQ(midi.OutGetNumDevs(), c.outs);
        // With InOnly, for example, the counts go from 1 and 0 back to 1 and 0; the output that
        // was never there must not appear.
        midi.Unplug();
        midi.Replug();
        EXPECT_EQ(midi.InGetNumDevs(), c.ins); // a replug brings back only what was there
        EXPECT_EQ(midi.OutGetNumDevs(), c.outs);
    }
}

TEST(VirtualMidiTest, AConversationWithAScheduledPeer) {
    test::ManualScheduler clock;
    // A sleep asked of the host moves the manual clock instead of waiting, so code under test that
    // sleeps still makes progress.
    RecordingHost host(clock.AdvanceOnSleep());
    CVirtualMidi midi(clock);
    std::vector<std::string> transcript;
    midi.SetSendObserver([&](const uint8_t*, size_t length) {
        transcript.push_back("send " + std::to_string(length));
    });
    midi.SetReceiveObserver([&](const uint8_t*, size_t length) {
        transcript.push_back("receive " + std::to_string(length));
    });
    midi.SetPeer([&](const uint8_t* bytes, size_t length, PeerLink& link) {
        transcript.push_back("peer " + std::to_string(length));
        std::vector<uint8_t> answer(bytes, bytes + length);
        // The answer is the request with its second byte changed, so the bytes read back can't be
        // the request itself.
        answer[1] = 0x42;
        link.Reply(15, answer);
    });

    CMidiCtrl ctrl(midi, host);
    ASSERT_TRUE(ctrl.OpenInByName(kIn, kData, kError));
    ASSERT_TRUE(ctrl.OpenOutByName(kOut));
    // Drops whatever opening the ports posted, leaving only what the conversation causes.
    host.ClearPosts();
    const uint8_t request[] = {0xF0, 0x7D, 0x10, 0xF7};
    EXPECT_EQ(ctrl.SendSysEx(request, 4), 0);
    // -1 means there is nothing to read yet; the reply is still 15 ms away.
    EXPECT_EQ(ctrl.ReadInByte(), -1);
    // Stopping at 14 and then adding 1 pins the reply to exactly 15 ms: nothing is posted before,
    // one data message after.
    clock.Advance(14);
    EXPECT_TRUE(host.Posted().empty());
    clock.Advance(1);
    EXPECT_EQ(host.Posted(), std::vector<uint32_t>{kData});
    std::vector<int> answer;
    // Reads until -1, which can't be mistaken for data because the bytes come as values from 0 to
    // 255.
    for (int b = ctrl.ReadInByte(); b != -1; b = ctrl.ReadInByte()) {
        answer.push_back(b);
    }
    EXPECT_EQ(answer, (std::vector<int>{0xF0, 0x42, 0x10, 0xF7}));
    // The send observer runs before the peer is called, and the receive observer only when the
    // reply is delivered.
    EXPECT_EQ(transcript, (std::vector<std::string>{"send 4", "peer 4", "receive 4"}));
}

// Every kind of action a peer may answer with, carried out at its delay; a reply's note goes
// back to the peer just before its bytes arrive.
TEST(VirtualMidiTest, PeerActionsOfEveryKind) {
    struct Peer : IPeer {
        void OnStart(uint64_t, std::vector<PeerAction>& actions) override {
            actions.emplace_back(PeerAction::Kind::DeviceChange, 1);
        }
        bool OnMessage(const uint8_t*, size_t, uint64_t nowMs,
                       std::vector<PeerAction>& actions) override {
            log->push_back("message at " + std::to_string(nowMs));
            // Listed first but due last: the actions are ordered by their delays of 10, 15 and 20
            // ms, not by their place in the vector.
            PeerAction reply(PeerAction::Kind::Reply, 20, {0xF0, 0x7D, 0xF7});
            reply.note = 7;
            actions.push_back(reply);
            PeerAction error(PeerAction::Kind::ShortMessage, 10);
            error.shortKind = PeerAction::ShortKind::Error;
            error.shortMessage = 0xF5;
            actions.push_back(error);
            actions.emplace_back(PeerAction::Kind::DeviceChange, 15);
            // True for the first message and false for the second. The second one's actions are
            // still carried out, but a third message no longer reaches the peer.
            return calls++ == 0; // failed for good after the second message
        }
        void OnDelivered(uint64_t note, uint64_t nowMs) override {
            log->push_back("note " + std::to_string(note) + " at " + std::to_string(nowMs));
        }
        std::vector<std::string>* log = nullptr;
        int calls = 0;
    };
    test::ManualScheduler clock;
    RecordingHost host(clock.AdvanceOnSleep());
    CVirtualMidi midi(clock);
    std::vector<std::string> log;
    midi.SetDeviceChangeListener(
        [&] { log.push_back("change at " + std::to_string(clock.NowMs())); });
    midi.SetReceiveObserver([&](const uint8_t*, size_t length) {
        log.push_back("receive " + std::to_string(length) + " at " + std::to_string(clock.NowMs()));
    });
    Peer peer;
    peer.log = &log;
    midi.SetPeer(peer);
    CMidiCtrl ctrl(midi, host);
    ASSERT_TRUE(ctrl.OpenInByName(kIn, kData, kError));
    ASSERT_TRUE(ctrl.OpenOutByName(kOut));
    // Lets the change from OnStart come at 1 and puts the first send at 100.
    clock.Advance(100);
    host.ClearPosts();
    const uint8_t request[] = {0xF0, 0x7D, 0x10, 0xF7};
    // Sends at 100, 200 and 300. The last adds nothing to the log, since the peer has failed by
    // then.
    for (int k = 0; k < 3; ++k) {
        ctrl.SendSysEx(request, 4);
        clock.Advance(100);
    }
    // For the send at 100 the change comes at 115 and the reply at 120, its note before its bytes.
    // The error at 110 leaves no line, as neither the listener nor the observer reports it; it
    // shows in the posts below.
    EXPECT_EQ(log, (std::vector<std::string>{"change at 1", "message at 100", "change at 115",
                                             "note 7 at 120", "receive 3 at 120", "message at 200",
                                             "change at 215", "note 7 at 220", "receive 3 at 220"}))
        << "the third message finds the peer failed";
    // The error is due 10 ms and the reply 20 ms after each message, so the error is posted first,
    // once for each of the two messages answered.
    EXPECT_EQ(host.Posted(), (std::vector<uint32_t>{kError, kData, kError, kData}));
}

TEST(VirtualMidiTest, UnplugHidesThePortsAndAReplugAllowsANewOpen) {
    test::ManualScheduler clock;
    RecordingHost host(clock.AdvanceOnSleep());
    CVirtualMidi midi(clock);
    int changes = 0;
    midi.SetDeviceChangeListener([&] { ++changes; });
    // One message sets off both events: the ports go at 10 ms and are back at 20 ms, and the clock
    // is stopped at each point to look.
    midi.SetPeer([](const uint8_t*, size_t, PeerLink& link) {
        link.Unplug(10);
        link.Replug(20);
    });
    CMidiCtrl ctrl(midi, host);
    ASSERT_TRUE(ctrl.OpenInByName(kIn, kData, kError));
    ASSERT_TRUE(ctrl.OpenOutByName(kOut));

    const uint8_t request[] = {0xF0, 0xF7};
    ctrl.SendSysEx(request, 2);
    clock.Advance(10);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(midi.InGetNumDevs(), 0u);
    EXPECT_EQ(midi.OutGetNumDevs(), 0u);
    const uint8_t late[] = {0xF0, 0x01, 0xF7};
    midi.DeliverNow(CVirtualMidi::kInstrumentIn, late, sizeof late); // to a gone port: lost
    EXPECT_EQ(midi.LostDeliveries(), 1u);

    clock.Advance(10);
    EXPECT_EQ(changes, 2);
    // The ports are there again, but the controller still holds what it opened before the unplug.
    // Closing must cope with that and leave it able to open both directions anew.
    ctrl.ClosePorts(CMidiCtrl::kPortIn | CMidiCtrl::kPortOut);
    EXPECT_EQ(midi.Calls(VirtualOp::InReset), 0u);  // the old device had gone: closed directly
    EXPECT_EQ(midi.Calls(VirtualOp::OutReset), 1u); // found again by its (new) index
    EXPECT_TRUE(ctrl.OpenInByName(kIn, kData, kError));
    EXPECT_TRUE(ctrl.OpenOutByName(kOut));
}

// No client has opened the port here; such a delivery counts as lost in the same way.
TEST(VirtualMidiTest, ADeliveryThatFindsNoBufferIsLostAndCounted) {
    test::ManualScheduler clock;
    CVirtualMidi midi(clock);
    const uint8_t bytes[] = {0xF0, 0xF7};
    midi.DeliverNow(CVirtualMidi::kInstrumentIn, bytes, 2); // port not open
    EXPECT_EQ(midi.LostDeliveries(), 1u);
}

// The same actions, once with the ports there (they act) and once after the ports are gone.
TEST(VirtualMidiTest, ScheduledActionsOutlivingThePortsDoNothing) {
    // The round with the ports in place proves that the schedule does act, without which zero
    // changes in the other round would mean little.
    for (const bool portsGone : {false, true}) {
        SCOPED_TRACE(portsGone ? "ports gone" : "ports there");
        test::ManualScheduler clock;
        int changes = 0;
        auto midi = std::make_unique<CVirtualMidi>(clock);
        midi->SetDeviceChangeListener([&changes] { ++changes; });
        // The delivery and the unplug are both due at 10 and the replug at 15, so a single advance
        // to 20 covers all three.
        midi->Deliver(CVirtualMidi::kInstrumentIn, 10, {0xF0, 0xF7});
        midi->ScheduleUnplug(10);
        midi->ScheduleReplug(15);
        if (portsGone) {
            // Destroys the ports while their actions are still on the clock, which lives on and is
            // advanced afterwards.
            midi.reset();
        }
        clock.Advance(20); // ASan would also show a use after free
        // Two changes, one for the unplug and one for the replug, or none when the ports were gone
        // first.
        EXPECT_EQ(changes, portsGone ? 0 : 2);
        if (midi) {
            EXPECT_EQ(midi->LostDeliveries(), 1u) << "the delivery found no open port";
        }
    }
}

// A peer may take its time (another process) or ask the ports something: it is never called
// with the ports' lock held.
TEST(VirtualMidiTest, ThePeerIsCalledWithoutThePortsLock) {
    test::ManualScheduler clock;
    RecordingHost host(clock.AdvanceOnSleep());
    CVirtualMidi midi(clock);
    std::vector<bool> seen;
    midi.SetPeer([&](const uint8_t* bytes, size_t length, PeerLink& link) {
        // Asks the ports a question from inside the peer's call; with the ports' lock held this
        // could hang.
        seen.push_back(midi.InPortOpen(CVirtualMidi::kInstrumentIn));
        midi.DeliverNow(CVirtualMidi::kInstrumentIn, bytes, length); // an echo at once
        link.Reply(5, std::vector<uint8_t>(bytes, bytes + length));
    });
    CMidiCtrl ctrl(midi, host);
    ASSERT_TRUE(ctrl.OpenInByName(kIn, kData, kError));
    ASSERT_TRUE(ctrl.OpenOutByName(kOut));
    host.ClearPosts();
    const uint8_t request[] = {0xF0, 0x7D, 0x10, 0xF7};
    ctrl.SendSysEx(request, sizeof request);
    clock.Advance(5);
    EXPECT_EQ(seen, std::vector<bool>{true});
    // Two posts for one request: the echo delivered during the send, and the reply due 5 ms later.
    EXPECT_EQ(host.Posted(), (std::vector<uint32_t>{kData, kData}));
}

} // namespace
} // namespace qvz
