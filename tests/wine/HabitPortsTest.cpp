// The driver's ports with habits: a burst reaches the client one buffer per callback, so a
// client that gives each buffer back in its callback loses nothing, and one that waits does;
// the close notice can come after the close.
#include "tests/wine/winevmidi/DriverHabits.h"
#include "tests/wine/winevmidi/DriverMessages.h"
#include "tests/wine/winevmidi/VirtualPorts.h"

#include "tests/wine/ClientBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace qvz::vmidi {
namespace {

using Buffer = test::ClientBuffer;
constexpr uintptr_t kSize = sizeof(MidiHeader);

// A reply of 60 bytes to every message, 5 ms later.
std::vector<uint8_t> Reply() {
    // The 58 data bytes run from 1 to 58 and are all different, so a lost, doubled or swapped
    // piece shows in the comparison with the expected bytes.
    std::vector<uint8_t> bytes{0xF0};
    for (uint8_t k = 1; k < 59; ++k) {
        bytes.push_back(k);
    }
    bytes.push_back(0xF7);
    return bytes;
}

DriverHabits Bursty() {
    // The first test relies on these habits to bring pieces, short messages, empty buffers and
    // long errors, and checks that they came.
    DriverHabits h;
    h.seed = 11;
    h.cutPerMille = 1000;
    h.maxPieces = 8;
    h.shortPerMille = 1000;
    h.emptyPerMille = 1000;
    h.longErrorPerMille = 500;
    return h;
}

class HabitPorts {
public:
    // dice, peer and ports are built in the order they are declared, and ports needs both others:
    // the peer directly, the dice as a pointer inside Setup(). The opens wait for the body, when
    // in, out and the descriptors declared after ports have their values.
    explicit HabitPorts(const DriverHabits& habits)
        : dice(habits),
          peer([](const uint8_t*, size_t, PeerLink& link) { link.Reply(5, Reply()); }),
          ports(peer, Setup()) {
        ports.InMessage(0, kMidmOpen, reinterpret_cast<uintptr_t>(&in),
                        reinterpret_cast<uintptr_t>(&inDesc), 0x00030020, now, fx);
        ports.OutMessage(0, kModmOpen, reinterpret_cast<uintptr_t>(&out),
                         reinterpret_cast<uintptr_t>(&outDesc), 0, now, fx);
    }
    PortSetup Setup() {
        PortSetup setup;
        setup.habits = &dice;
        return setup;
    }
    void Queue(Buffer& b) {
        ports.InMessage(0, kMidmPrepare, in, b.Ptr(), kSize, now, fx);
        ASSERT_EQ(ports.InMessage(0, kMidmAddBuffer, in, b.Ptr(), kSize, now, fx), kMmNoError);
    }
    void Send() {
        // The peer ignores what it is sent, so only the length is set here; the bytes are whatever
        // the buffer holds.
        request.header.dwBufferLength = 8;
        ports.OutMessage(0, kModmPrepare, out, request.Ptr(), kSize, now, fx);
        ASSERT_EQ(ports.OutMessage(0, kModmLongData, out, request.Ptr(), kSize, now, fx),
                  kMmNoError);
    }
    // Runs the deliveries due by `untilMs` as the driver's worker does: one round of
    // callbacks after another; `giveBack` re-queues each returned buffer in its callback.
    void Run(uint64_t untilMs, bool giveBack) {
        while (now < untilMs) {
            // Time moves 1 ms at a step, and a step repeats RunDue until a round brings no notice,
            // because a buffer given back in one round can let more of the same burst out in the
            // next.
            ++now;
            for (;;) {
                Effects round;
                ports.RunDue(now, round);
                if (round.notices.empty()) {
                    break;
                }
                for (const Notice& n : round.notices) {
                    messages.push_back(n.message);
                    if (n.message == kMimLongData || n.message == kMimLongError) {
                        auto* h = reinterpret_cast<MidiHeader*>(n.param1);
                        // The bytes are copied out before the buffer is given back, since from
                        // then on the ports may fill it again. Pieces marked as long errors count
                        // as received too.
                        received.insert(received.end(), h->lpData, h->lpData + h->dwBytesRecorded);
                        empties += h->dwBytesRecorded == 0 ? 1 : 0;
                        if (giveBack) {
                            ports.InMessage(0, kMidmAddBuffer, in, n.param1, kSize, now, fx);
                        }
                    }
                }
            }
        }
    }
    size_t Count(uint32_t message) const {
        return static_cast<size_t>(std::count(messages.begin(), messages.end(), message));
    }

    HabitDice dice;
    FunctionPeer peer;
    VirtualPorts ports;
    // Takes the effects of direct calls. Run collects its own for each round, so the notices of
    // the opens do not reach messages.
    Effects fx;
    uint64_t now = 100;
    uintptr_t in = 0, out = 0;
    OpenDesc inDesc{0x1111, 0x2222, 0x3333, 0, 0, 0, 0};
    OpenDesc outDesc{0x4444, 0, 0x5555, 0, 0, 0, 0};
    Buffer request;
    std::vector<uint8_t> received;
    std::vector<uint32_t> messages;
    size_t empties = 0;
};

TEST(HabitPorts, ABurstGivenBackBufferByBufferLosesNothingWithOneBufferQueued) {
    HabitPorts p(Bursty());
    Buffer one;
    p.Queue(one);
    p.ports.InMessage(0, kMidmStart, p.in, 0, 0, p.now, p.fx);
    std::vector<uint8_t> expected;
    for (int k = 0; k < 10; ++k) {
        p.Send();
        // A reply is due 5 ms after its message, so 6 ms finish one burst before the next send:
        // sent at 100, due at 105, run to 106.
        p.Run(p.now + 6, true);
        const std::vector<uint8_t> reply = Reply();
        expected.insert(expected.end(), reply.begin(), reply.end());
    }
    EXPECT_EQ(p.received, expected);
    EXPECT_EQ(p.ports.Counts().lostNoBuffer, 0u);
    EXPECT_GT(p.Count(kMimLongData) + p.Count(kMimLongError), 20u) << "replies came in pieces";
    EXPECT_GT(p.Count(kMimLongError), 0u);
    EXPECT_GT(p.Count(kMimData), 0u);
    EXPECT_GT(p.empties, 0u);
}

TEST(HabitPorts, AClientThatGivesBuffersBackOnlyAfterTheBurstLosesItsEnd) {
    HabitPorts p(Bursty());
    std::array<Buffer, 3> three;
    for (Buffer& b : three) {
        p.Queue(b);
    }
    p.ports.InMessage(0, kMidmStart, p.in, 0, 0, p.now, p.fx);
    p.Send();
    // None of the three buffers comes back during the burst, so once they are used up the
    // remaining pieces are counted as lost.
    p.Run(p.now + 6, false);
    EXPECT_GT(p.ports.Counts().lostNoBuffer, 0u);
    EXPECT_LT(p.received.size(), Reply().size());
}

TEST(HabitPorts, APieceLargerThanTheBufferGoesOnInTheNextOne) {
    HabitPorts p(DriverHabits{});
    Buffer small;
    small.header.dwBufferLength = 16;
    p.Queue(small);
    p.ports.InMessage(0, kMidmStart, p.in, 0, 0, p.now, p.fx);
    p.Send();
    p.Run(p.now + 6, true);
    EXPECT_EQ(p.received, Reply());
    // 60 bytes in a buffer of 16 make 16 + 16 + 16 + 12, so four notices, with the same buffer
    // queued again after each.
    EXPECT_EQ(p.Count(kMimLongData), 4u);
}

TEST(HabitPorts, ALateCloseNoticeComesAfterTheCloseReturned) {
    DriverHabits habits;
    habits.closeNoticeMs = 40;
    HabitPorts p(habits);
    p.fx = {};
    ASSERT_EQ(p.ports.InMessage(0, kMidmClose, p.in, 0, 0, p.now, p.fx), kMmNoError);
    for (const Notice& n : p.fx.notices) {
        EXPECT_NE(n.message, kMimClose) << "not inside the close";
    }
    const uint64_t closedAt = p.now;
    // Run takes an absolute time: closed at 100 with a delay of 40, nothing may come by 139 and
    // the notice must by 140.
    p.Run(closedAt + 39, false);
    EXPECT_EQ(p.Count(kMimClose), 0u);
    p.Run(closedAt + 40, false);
    EXPECT_EQ(p.Count(kMimClose), 1u);
}

TEST(HabitPorts, ActiveSensingRunsWhileTheInputIsStartedOnly) {
    DriverHabits habits;
    habits.activeSensingMs = 300;
    HabitPorts p(habits);
    p.ports.InMessage(0, kMidmStart, p.in, 0, 0, p.now, p.fx);
    // Started at 100 with a period of 300, sensing falls at 400, 700 and 1000; the run ends at
    // 1100, before a fourth.
    p.Run(p.now + 1000, false);
    EXPECT_EQ(p.Count(kMimData), 3u);
    p.ports.InMessage(0, kMidmStop, p.in, 0, 0, p.now, p.fx);
    p.Run(p.now + 1000, false);
    EXPECT_EQ(p.Count(kMimData), 3u);
    EXPECT_FALSE(p.ports.NextDueMs().has_value()) << "no sensing left scheduled";
}

} // namespace
} // namespace qvz::vmidi
