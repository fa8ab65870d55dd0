// What the installer took in, read back from a transcript and the loop's marks.
#include "testing/rig/Intake.h"

#include "engine/EngineEvents.h"
#include "protocol/Protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvz {
namespace {

// Builds a nine-byte reply with the command, sub and status at indexes 5, 6 and 7, which is why
// the first test reads the status back at index 7. The replies below answer a request by adding
// 0x40 to its sub byte: 04 41 answers the write 04 01, and 04 42 answers the sum request 04 02.
std::vector<uint8_t> Status(uint8_t command, uint8_t sub, uint8_t status) {
    return {kSysExStart, kMakerId, 0x50, 0x03, 0x00, command, sub, status, kSysExEnd};
}
const std::vector<uint8_t> kSumRequest = {
    0xF0, 0x7D, 0x50, 0x03, 0x00, 0x04, 0x02, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30,
    0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0xF7};
const std::vector<uint8_t> kWrite = {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x04, 0x01, 0xF7};

// A transcript and its marks written in order: what the ports and the loop did.
class Played {
public:
    Played& Send(uint64_t t, std::vector<uint8_t> bytes) {
        return Add(t, SimEventKind::Send, std::move(bytes));
    }
    Played& Receive(uint64_t t, std::vector<uint8_t> bytes) {
        return Add(t, SimEventKind::Receive, std::move(bytes));
    }
    // Sets the time, kind and buttons alone; text, icon and answer keep their defaults, since
    // these tests need no more than the box's place in the sequence.
    Played& Box(uint64_t t) {
        SimEvent e;
        e.t = t;
        e.kind = SimEventKind::Box;
        e.buttons = BoxButtons::Ok;
        events.push_back(e);
        return *this;
    }
    // Stores how many events were recorded before the mark, which fixes its place among them even
    // when the times are equal. In the first test the first mark follows one send and two
    // receives, so it stores 3. Calls must therefore be chained in the order of play.
    Played& Mark(uint64_t t, uint32_t command) {
        marks.push_back({events.size(), t, command});
        return *this;
    }
    // Const, so that the table test below can read a run held in a const array.
    Intake Read() const { return ReadIntake(events, marks); }

    std::vector<SimEvent> events;
    std::vector<LoopMark> marks;

private:
    Played& Add(uint64_t t, SimEventKind kind, std::vector<uint8_t> bytes) {
        SimEvent e;
        e.t = t;
        e.kind = kind;
        e.bytes = std::move(bytes);
        events.push_back(std::move(e));
        return *this;
    }
};

TEST(Intake, TheReplyToTheRequestInFlightIsTakenOnceAndAFailureIsMarked) {
    // Both replies are read at 5 ms and each brings a 15 ms pause, so the acknowledgements and the
    // next request come at 35. The sum reply read at 40 brings one pause, which ends at 55.
    const Intake intake = Played()
                              .Send(0, kWrite)
                              .Receive(5, Status(0x04, 0x41, 0x01))
                              .Receive(5, Status(0x04, 0x41, 0x00)) // a repeat: not taken
                              .Mark(5, EV_MIDI_DATA)
                              .Mark(35, EV_ACK_WRITE_BLOCK)
                              .Mark(35, EV_ACK_WRITE_BLOCK)
                              .Send(35, kSumRequest)
                              .Receive(40, Status(0x04, 0x42, 0x00))
                              .Mark(40, EV_MIDI_DATA)
                              .Mark(55, EV_BLOCK_SUM)
                              .Box(55)
                              .Read();
    EXPECT_TRUE(intake.problems.empty());
    ASSERT_EQ(intake.taken.size(), 2u);
    EXPECT_EQ(intake.taken[0].kind, RequestKind::Write);
    // The index counts sends, not events, from 0; `number` counts requests of one kind, from 1.
    // The sum request is thus the second send but number 1 of its kind.
    EXPECT_EQ(intake.taken[0].send, 0u);
    EXPECT_EQ(intake.taken[0].bytes[7], 0x01);
    EXPECT_FALSE(intake.taken[0].failure);
    EXPECT_EQ(intake.taken[1].kind, RequestKind::Sum);
    EXPECT_EQ(intake.taken[1].number, 1u);
    EXPECT_TRUE(intake.taken[1].failure);
}

// A reply read before a newer request went out, but handled after it, answers the newer one:
// the loop had that request's event queued ahead of the reply's.
TEST(Intake, AReplyHandledAfterTheNextRequestIsTakenForIt) {
    // The reply read at 1 is handled at 16, just after the second write went out, so it is
    // credited to send 1, number 2. The reply that arrives at 17 finds that write already answered
    // and is dropped, which leaves one entry with the success status 01.
    const Intake intake = Played()
                              .Send(0, kWrite)
                              .Receive(1, Status(0x04, 0x41, 0x01))
                              .Mark(1, EV_MIDI_DATA)
                              .Send(16, kWrite)
                              .Mark(16, EV_ACK_WRITE_BLOCK)
                              .Receive(17, Status(0x04, 0x41, 0x00))
                              .Mark(17, EV_MIDI_DATA)
                              .Mark(32, EV_ACK_WRITE_BLOCK)
                              .Read();
    ASSERT_EQ(intake.taken.size(), 1u);
    EXPECT_EQ(intake.taken[0].send, 1u);
    EXPECT_EQ(intake.taken[0].number, 2u);
    EXPECT_FALSE(intake.taken[0].failure) << "the first reply, not the second request's own";
}

// The reply at 0 has no request to answer. The one at 600 does match the write sent at 10, but the
// box at 500 closes the run first, so neither is taken.
TEST(Intake, NothingIsTakenOnceABoxHasEndedTheRunNorBeforeTheFirstRequest) {
    const Intake intake = Played()
                              .Receive(0, Status(0x04, 0x41, 0x00))
                              .Mark(0, EV_MIDI_DATA) // reception not yet enabled
                              .Send(10, kWrite)
                              .Box(500)
                              .Receive(600, Status(0x04, 0x41, 0x00))
                              .Mark(600, EV_MIDI_DATA)
                              .Mark(615, EV_ACK_WRITE_BLOCK)
                              .Read();
    EXPECT_TRUE(intake.taken.empty());
}

// Each reply that passes the header test holds the loop 15 ms, also one of no known kind;
// replies that come in during that pause are read in the same drain.
TEST(Intake, ARequestSoonerThanThePausesAfterTheRepliesReadIsAProblem) {
    struct Case {
        const char* what;
        Played run;
        size_t problems;
    };
    // A reply read at 1 blocks sending until 1 + 15 = 16, so a request at 16 is allowed and one at
    // 1 is not. With a second reply at 10 the same drain lasts until 31, which makes 20 too early.
    // The last case has 40 where the header needs 50, so no pause applies and sending at 1 is
    // allowed.
    const Case cases[] = {
        {"15 ms after one reply",
         Played()
             .Send(0, kWrite)
             .Receive(1, Status(0x04, 0x41, 0x01))
             .Mark(1, EV_MIDI_DATA)
             .Send(16, kSumRequest),
         0},
        {"at once",
         Played()
             .Send(0, kWrite)
             .Receive(1, Status(0x04, 0x41, 0x01))
             .Mark(1, EV_MIDI_DATA)
             .Send(1, kSumRequest),
         1},
        {"a second reply came in during the pause",
         Played()
             .Send(0, kWrite)
             .Receive(1, Status(0x04, 0x41, 0x01))
             .Mark(1, EV_MIDI_DATA)
             .Receive(10, Status(0x7F, 0x7F, 0x01))
             .Send(20, kSumRequest),
         1},
        {"a message that fails the header test brings no pause",
         Played()
             .Send(0, kWrite)
             .Receive(1, {0xF0, 0x7D, 0x40, 0x03, 0x00, 0x04, 0x41, 0x01, 0xF7})
             .Mark(1, EV_MIDI_DATA)
             .Send(1, kSumRequest),
         0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.run.Read().problems.size(), c.problems) << c.what;
    }
}

} // namespace
} // namespace qvz
