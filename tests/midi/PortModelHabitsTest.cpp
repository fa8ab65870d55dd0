// The port model with a seed's habits: a burst reaches the client one buffer per callback, so a
// client that gives each buffer back in its callback loses nothing, and one that waits does;
// the close notice can come after the close; active sensing runs while the input does.
#include "midi/virtual/DriverHabits.h"
#include "midi/virtual/PortModel.h"
#include "tests/midi/ClientBuffer.h"
#include "tests/midi/ModelDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace qvz::test {
namespace {

// A reply of 60 bytes to every message, 5 ms later.
std::vector<uint8_t> Reply() {
    std::vector<uint8_t> bytes{0xF0};
    for (uint8_t k = 1; k < 59; ++k) {
        bytes.push_back(k);
    }
    bytes.push_back(0xF7);
    return bytes;
}

DriverHabits Bursty() {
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
    explicit HabitPorts(const DriverHabits& habits) : dice(habits), ports(Setup()) {
        ports.AddInPort("in");
        ports.AddOutPort("out", 0);
        driver.SetPeer(peer);
        Effects fx;
        ports.InOpen(0, {}, in, fx);
        ports.OutOpen(0, {}, out, fx);
        driver.CarryOut(fx);
        driver.now = 100;
    }
    PortSetup Setup() {
        PortSetup setup;
        setup.habits = &dice;
        return setup;
    }
    void Queue(ClientBuffer& b) {
        ports.InPrepare(in, b.Ptr(), kHeaderSize);
        ASSERT_EQ(ports.InAddBuffer(in, b.Ptr(), kHeaderSize, false), kMmNoError);
    }
    void Call(MmResult (CPortModel::*op)(uintptr_t, Effects&)) {
        Effects fx;
        (ports.*op)(in, fx);
        driver.CarryOut(fx);
    }
    void Start() {
        Effects fx;
        ports.InStart(in, driver.now, fx);
        driver.CarryOut(fx);
    }
    void Send() {
        request.header.dwBufferLength = 8;
        ports.OutPrepare(out, request.Ptr(), kHeaderSize);
        Effects fx;
        ASSERT_EQ(ports.OutLongMsg(out, request.Ptr(), kHeaderSize, driver.now, fx), kMmNoError);
        driver.CarryOut(fx);
    }
    // Runs the deliveries due by `untilMs` as a face does, one round of callbacks after
    // another; `giveBack` re-queues each returned buffer in its callback.
    void Run(uint64_t untilMs, bool giveBack) {
        driver.onNotice = [this, giveBack](const Notice& n) {
            if (n.message == kMimLongData || n.message == kMimLongError) {
                auto* h = reinterpret_cast<MidiHeader*>(n.param1);
                received.insert(received.end(), h->lpData, h->lpData + h->dwBytesRecorded);
                empties += h->dwBytesRecorded == 0 ? 1 : 0;
                if (giveBack) {
                    ports.InAddBuffer(in, h, kHeaderSize, false);
                }
            }
        };
        driver.RunUntil(untilMs);
    }
    size_t Count(uint32_t message) const {
        const std::vector<uint32_t> messages = driver.Messages();
        return static_cast<size_t>(std::count(messages.begin(), messages.end(), message));
    }

    HabitDice dice;
    FunctionPeer peer{[](const uint8_t*, size_t, PeerLink& link) { link.Reply(5, Reply()); }};
    CPortModel ports;
    ModelDriver driver{ports};
    uintptr_t in = 0, out = 0;
    ClientBuffer request;
    std::vector<uint8_t> received;
    size_t empties = 0;
};

TEST(PortModelHabits, ABurstGivenBackBufferByBufferLosesNothingWithOneBufferQueued) {
    HabitPorts p(Bursty());
    ClientBuffer one;
    p.Queue(one);
    p.Start();
    std::vector<uint8_t> expected;
    for (int k = 0; k < 10; ++k) {
        p.Send();
        p.Run(p.driver.now + 6, true);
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

TEST(PortModelHabits, AClientThatGivesBuffersBackOnlyAfterTheBurstLosesItsEnd) {
    HabitPorts p(Bursty());
    std::array<ClientBuffer, 3> three;
    for (ClientBuffer& b : three) {
        p.Queue(b);
    }
    p.Start();
    p.Send();
    p.Run(p.driver.now + 6, false);
    EXPECT_GT(p.ports.Counts().lostNoBuffer, 0u);
    EXPECT_LT(p.received.size(), Reply().size());
}

// A poll tick gathers what came due within it: four replies, each drawn into a burst of up to
// eight, take no more than seven buffers beyond one each at that instant together.
TEST(PortModelHabits, DeliveriesGatheredAtOneTickAreCutIntoSevenMoreBuffersAtMost) {
    DriverHabits habits = Bursty();
    habits.pollMs = 8;
    HabitPorts p(habits);
    p.peer = FunctionPeer([](const uint8_t*, size_t, PeerLink& link) {
        for (uint32_t k = 0; k < 4; ++k) {
            link.Reply(1 + k, Reply());
        }
    });
    p.driver.SetPeer(p.peer);
    std::array<ClientBuffer, 4 + kMostBurstBuffers - 1> eleven;
    for (ClientBuffer& b : eleven) {
        p.Queue(b);
    }
    p.Start();
    p.Send();
    p.Run(p.driver.now + 10, false); // none given back within the instant
    EXPECT_EQ(p.ports.Counts().lostNoBuffer, 0u);
    std::vector<uint8_t> expected;
    for (int k = 0; k < 4; ++k) {
        const std::vector<uint8_t> reply = Reply();
        expected.insert(expected.end(), reply.begin(), reply.end());
    }
    EXPECT_EQ(p.received, expected);
}

TEST(PortModelHabits, APieceLargerThanTheBufferGoesOnInTheNextOne) {
    HabitPorts p(DriverHabits{});
    ClientBuffer small;
    small.header.dwBufferLength = 16;
    p.Queue(small);
    p.Start();
    p.Send();
    p.Run(p.driver.now + 6, true);
    EXPECT_EQ(p.received, Reply());
    EXPECT_EQ(p.Count(kMimLongData), 4u);
}

TEST(PortModelHabits, ALateCloseNoticeComesAfterTheCloseReturned) {
    DriverHabits habits;
    habits.closeNoticeMs = 40;
    HabitPorts p(habits);
    Effects fx;
    ASSERT_EQ(p.ports.InClose(p.in, p.driver.now, fx), kMmNoError);
    p.driver.CarryOut(fx);
    EXPECT_EQ(p.Count(kMimClose), 0u) << "not inside the close";
    const uint64_t closedAt = p.driver.now;
    p.Run(closedAt + 39, false);
    EXPECT_EQ(p.Count(kMimClose), 0u);
    p.Run(closedAt + 40, false);
    EXPECT_EQ(p.Count(kMimClose), 1u);
}

TEST(PortModelHabits, ActiveSensingRunsWhileTheInputIsStartedOnly) {
    DriverHabits habits;
    habits.activeSensingMs = 300;
    HabitPorts p(habits);
    p.Start();
    p.Run(p.driver.now + 1000, false);
    EXPECT_EQ(p.Count(kMimData), 3u);
    p.Call(&CPortModel::InStop);
    p.Run(p.driver.now + 1000, false);
    EXPECT_EQ(p.Count(kMimData), 3u);
    EXPECT_FALSE(p.ports.NextDueMs().has_value()) << "no sensing left scheduled";
}

} // namespace
} // namespace qvz::test
