// The fault simulation's own checks, fed transcripts and faults planted by hand: each must
// report the fault it exists to catch.

#include "TranscriptBuilder.h"

#include "testing/faultsim/Ending.h"
#include "testing/faultsim/Excuses.h"
#include "testing/faultsim/FailureStop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvz {
namespace {

// A failure status the installer took in the reply to the Block header request (its second
// send), handled before the event at `at`.
Intake FailureTaken(size_t at) {
    Intake intake;
    TakenReply taken;
    // Sends count from 0, so 1 is the second one.
    taken.send = 1;
    taken.kind = RequestKind::Header;
    taken.number = 1;
    taken.at = at;
    taken.bytes = {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x01, 0x42, 0x00, 0xF7};
    taken.failure = true;
    intake.taken.push_back(taken);
    return intake;
}

// One way for a run to go on after the failure. The lambdas in the table capture nothing, which
// lets them convert to the plain function pointer `after`.
struct StopCase {
    const char* name;
    bool raised; // a Baud rate up request went out first
    // What follows the failure.
    std::vector<SimEvent> (*after)(Transcript&);
    // True when CheckFailureStops must give no finding.
    bool sound;
};

// Each run is one send with its reply, then a Header request whose reply is read and counts as the
// failure, then the events of the case. Only the first send and those last events differ between
// cases.
TEST(CheckFailureStops, ATakenFailureMustEndTheRunWithTheStopBoxAndNothingMore) {
    const std::vector<StopCase> cases = {
        {"the stop box", false,
         [](Transcript& t) { return t.Box(kErrorText, BoxIcon::Stop).End(EndReason::Closed); },
         true},
        {"the reset, then the stop box, at the raised baud rate", true,
         [](Transcript& t) {
             // At the raised baud rate one reset belongs to the stop and may stand between the
             // failure and the box. The next case plays the same events at the normal rate, where
             // that reset is one send too many.
             return t.BaudReset().Box(kErrorText, BoxIcon::Stop).End(EndReason::Closed);
         },
         true},
        {"the reset, then the stop box, at the normal baud rate", false,
         [](Transcript& t) {
             return t.BaudReset().Box(kErrorText, BoxIcon::Stop).End(EndReason::Closed);
         },
         false},
        {"two resets, then the stop box", true,
         [](Transcript& t) {
             return t.BaudReset().BaudReset().Box(kErrorText, BoxIcon::Stop).End(EndReason::Closed);
         },
         false},
        {"nothing sent, then a time-out", false,
         [](Transcript& t) {
             // EndingTest.cpp accepts these events as a sound time-out. Here they are a fault
             // because a failure was taken first, and then only the stop box may end the run.
             return t.Box("Time Out.").BaudReset().BarsReset().Close(true).End(EndReason::Idle);
         },
         false},
        {"nothing sent, then a stop with the window open", true,
         [](Transcript& t) {
             return t.Box("Communication error!")
                 .BaudReset()
                 .BarsReset()
                 .Close(true)
                 .End(EndReason::Idle);
         },
         false},
        {"a packet, then the stop box", false,
         [](Transcript& t) {
             return t.Packet().Box(kErrorText, BoxIcon::Stop).End(EndReason::Closed);
         },
         false},
        // A send that blocks: input arrives, unread, before the box.
        {"the reset whose reply came unread, then the stop box, at the raised baud rate", true,
         [](Transcript& t) {
             // Receive without Read: the reply came in but was not read, so the reset still counts
             // as part of the stop.
             return t.BaudReset().Receive().Box(kErrorText, BoxIcon::Stop).End(EndReason::Closed);
         },
         true},
        {"a packet whose reply came unread, then the stop box", true,
         [](Transcript& t) {
             // An unread reply does not help a packet: the stop allows no send but the reset, even
             // at the raised baud rate.
             return t.Packet().Receive().Box(kErrorText, BoxIcon::Stop).End(EndReason::Closed);
         },
         false},
        {"nothing sent and no box", false, [](Transcript& t) { return t.End(EndReason::Idle); },
         false},
        {"a packet and no box", false,
         [](Transcript& t) { return t.Packet().End(EndReason::Idle); }, false},
    };
    for (const StopCase& c : cases) {
        Transcript t;
        if (c.raised) {
            // Either branch makes exactly one send. That keeps the Header request the second send,
            // as the fixed index in FailureTaken requires.
            t.BaudUp().Receive();
        } else {
            t.Packet().Receive();
        }
        t.Header(0x1000, 0x100).Receive().Read();
        // Has to come before c.after(t), which adds to the same transcript: the failure must be
        // placed ahead of the events that answer it.
        const Intake intake = FailureTaken(t.Next());
        const std::vector<SimEvent> events = c.after(t);
        EndingOptions options;
        // The options hold only a pointer into t, so t has to live until CheckEnding returns.
        options.marks = &t.Marks();
        const std::vector<std::string> findings =
            CheckFailureStops(intake, events, CheckEnding(events, options));
        EXPECT_EQ(findings.empty(), c.sound)
            << c.name << ": " << (findings.empty() ? "no finding" : findings.front());
    }
}

// The time-out that the table above rejects after a failure. With an empty Intake the same ending
// must give no finding.
TEST(CheckFailureStops, NoFailureTakenNoFinding) {
    const std::vector<SimEvent> events = Transcript()
                                             .Packet()
                                             .Box("Time Out.")
                                             .BaudReset()
                                             .BarsReset()
                                             .Close(true)
                                             .End(EndReason::Idle);
    EXPECT_TRUE(CheckFailureStops(Intake{}, events, CheckEnding(events)).empty());
}

// The Block checksum reply of the second send said failure, and the cable turned it into
// success unseen: an excuse for that block's bytes only when the installer took that reply.
class ExcusesTest : public ::testing::Test {
protected:
    ExcusesTest() {
        fault.kind = FaultKind::StatusFailure;
        fault.request = RequestKind::Sum;
        fault.number = 1;
        fault.blind = Blind::ReplyStatus;
        fault.message = 1;
        std::vector<uint8_t> sum(32);
        // The argument is evaluated first, so the builder writes into the 32 bytes and the resize
        // then cuts the vector to the length it returned.
        sum.resize(BuildBlockChecksumRequest(0x1000, 0x100, 0x1234, sum.data()));
        events = Transcript().Header(0x1000, 0x100).Send(sum).Receive().End(EndReason::Idle);
        // TakenSum uses the same number for its reply. If the events above change, both have to
        // follow, or the delivery and the taken reply no longer name the same receive.
        delivery.record = 6; // the receive event
        FaultyCable::Carried carried;
        carried.command = 0x04;
        carried.subCommand = 0x42;
        carried.genuine = true;
        // Equal to fault.message, which ties this carried reply to the fault that changed it.
        carried.message = 1;
        delivery.replies.push_back(carried);
    }
    // Kept out of the constructor so that a test chooses whether the installer took the reply.
    // Send 0 is the Header request and send 1 the checksum request.
    Intake TakenSum() const {
        Intake intake;
        TakenReply taken;
        taken.send = 1;
        taken.kind = RequestKind::Sum;
        taken.number = 1;
        taken.receive = 6;
        taken.bytes = {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x04, 0x42, 0x01, 0xF7};
        intake.taken.push_back(taken);
        return intake;
    }
    AppliedFault fault;
    std::vector<SimEvent> events;
    FaultyCable::Delivery delivery;
};

// The fault and its delivery are both there, but the Intake is empty. Arriving is not enough to
// excuse a block, and neither is a delivery that was lost.
TEST_F(ExcusesTest, AnUnseenReplyFaultWhoseReplyWasNeverTakenExcusesNothing) {
    EXPECT_TRUE(FindExcuses(events, Intake{}, {fault}, {delivery}).empty());
    FaultyCable::Delivery lost = delivery;
    lost.lost = true; // the changed reply found no input buffer
    EXPECT_TRUE(FindExcuses(events, Intake{}, {fault}, {lost}).empty());
}

// Differs from the test above only in passing TakenSum(), so the taken reply alone brings the
// excuse.
TEST_F(ExcusesTest, AnUnseenReplyFaultWhoseReplyWasTakenExcusesItsBlock) {
    const std::vector<Excuse> excuses = FindExcuses(events, TakenSum(), {fault}, {delivery});
    ASSERT_EQ(excuses.size(), 1u);
    EXPECT_EQ(excuses[0].blind, Blind::ReplyStatus);
    ASSERT_EQ(excuses[0].scopes.size(), 1u);
    EXPECT_EQ(excuses[0].scopes[0].device, 0u);
    EXPECT_EQ(excuses[0].scopes[0].begin, 0x1000u);
    // The end is exclusive: 0x1000 plus the 0x100 bytes of the request gives 0x1100.
    EXPECT_EQ(excuses[0].scopes[0].end, 0x1100u);
}

} // namespace
} // namespace qvz
