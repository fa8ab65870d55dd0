// The port model with the new Windows MIDI stack's habits: each SysEx into one buffer to its
// F7, the waits for a buffer at a SysEx's first byte and in its middle, the dropping that
// follows; sends that block until gone, in pieces; a refused close that keeps the port.
#include "midi/virtual/DriverHabits.h"
#include "midi/virtual/PortModel.h"
#include "tests/midi/ClientBuffer.h"
#include "tests/midi/ModelDriver.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace qvz::test {
namespace {

using Bytes = std::vector<uint8_t>;

// One open and started input (and an output) of a model with these habits; the client's
// buffers and what came back in them, with the time.
class StackPorts {
public:
    explicit StackPorts(const DriverHabits& habits, PortSetup setup = {})
        : dice(habits), ports(WithDice(setup)) {
        ports.AddInPort("in");
        ports.AddOutPort("out", 0);
        driver.now = 100;
        Effects fx;
        ports.InOpen(0, {}, in, fx);
        ports.OutOpen(0, {}, out, fx);
        ports.InStart(in, driver.now, fx);
        driver.CarryOut(fx);
        driver.onNotice = [this](const Notice& n) {
            if (n.message == kMimLongData || n.message == kMimLongError) {
                const auto* h = reinterpret_cast<const MidiHeader*>(n.param1);
                returned.push_back({driver.now, {h->lpData, h->lpData + h->dwBytesRecorded}});
                if (giveBack) {
                    ports.InAddBuffer(in, const_cast<MidiHeader*>(h), kHeaderSize, false);
                }
            } else if (n.message == kMimData) {
                returned.push_back({driver.now, {static_cast<uint8_t>(n.param1)}});
            }
        };
    }
    PortSetup WithDice(PortSetup setup) {
        setup.habits = &dice;
        return setup;
    }
    void Queue(size_t count, uint32_t length = 64) {
        for (size_t k = 0; k < count; ++k) {
            ClientBuffer& b = buffers[queued++];
            b.header.dwBufferLength = length;
            ports.InPrepare(in, b.Ptr(), kHeaderSize);
            ASSERT_EQ(ports.InAddBuffer(in, b.Ptr(), kHeaderSize, false), kMmNoError);
        }
    }
    void Arrive(uint64_t atMs, Bytes bytes) {
        driver.RunUntil(atMs);
        Effects fx;
        ports.ScheduleInput(0, atMs, std::move(bytes), false, fx);
        driver.CarryOut(fx);
        driver.RunUntil(atMs);
    }

    struct Returned {
        uint64_t atMs;
        Bytes bytes; // a short message: its status byte
        bool operator==(const Returned&) const = default;
    };

    HabitDice dice;
    CPortModel ports;
    ModelDriver driver{ports};
    uintptr_t in = 0, out = 0;
    std::array<ClientBuffer, 8> buffers;
    size_t queued = 0;
    bool giveBack = false;
    std::vector<Returned> returned;
};

DriverHabits FillsToF7() {
    DriverHabits h;
    h.sysExWaits = true;
    return h;
}

TEST(PortModelServices, ASysExWaitsForABufferAtItsStartAndInItsMiddleThenIsDropped) {
    const Bytes a = {0xF0, 1, 2, 0xF7}, b = {0xF0, 3, 0xF7}, c = {0xF0, 4, 0xF7};
    struct Step {
        uint64_t atMs;
        Bytes arrives;        // empty: `queue` buffers are queued instead
        size_t queue = 0;     // of `length` bytes
        uint32_t length = 64; //
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool giveBack;
        std::vector<StackPorts::Returned> returned;
        uint32_t lost;
        uint32_t waits;
    };
    const Case cases[] = {
        {"a buffer queued: the SysEx comes back in it whole at its F7",
         {{0, {}, 1}, {200, a}},
         false,
         {{200, a}},
         0,
         0},
        {"in two deliveries: one buffer, back at the F7",
         {{0, {}, 1}, {200, {0xF0, 1, 2}}, {230, {3, 0xF7}}},
         false,
         {{230, {0xF0, 1, 2, 3, 0xF7}}},
         0,
         0},
        {"none queued, one added during the wait: taken when the wait ends",
         {{200, a}, {200, {}, 1}},
         false,
         {{200 + kSysExStartWaitMs, a}},
         0,
         1},
        {"none within the wait: dropped, and a later one that finds none at once, until one "
         "starts with a buffer queued",
         {{200, a}, {300, b}, {400, {}, 1}, {500, c}},
         false,
         {{500, c}},
         2,
         1},
        {"full in its middle: the rest goes into a buffer given back meanwhile",
         {{0, {}, 1, 3}, {200, {0xF0, 1, 2, 3, 4, 0xF7}}},
         true,
         {{200, {0xF0, 1, 2}}, {200, {3, 4, 0xF7}}},
         0,
         0},
        {"full in its middle, no buffer for the rest: it waits longer, then is lost",
         {{0, {}, 1, 3}, {200, {0xF0, 1, 2, 3, 4, 0xF7}}, {260, b}},
         false,
         {{200, {0xF0, 1, 2}}},
         2,
         2},
        {"a status byte ends the SysEx being filled; it comes back before the message",
         {{0, {}, 2}, {200, {0xF0, 1, 2}}, {210, {0x90, 0x3C, 0x7F}}},
         false,
         {{210, {0xF0, 1, 2}}, {210, {0x90}}},
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StackPorts p(FillsToF7());
        p.giveBack = c.giveBack;
        for (const Step& step : c.steps) {
            if (step.arrives.empty()) {
                p.driver.RunUntil(step.atMs);
                p.Queue(step.queue, step.length);
            } else {
                p.Arrive(step.atMs, step.arrives);
            }
        }
        p.driver.RunUntil(1000);
        EXPECT_EQ(p.returned, c.returned);
        EXPECT_EQ(p.ports.Counts().lostNoBuffer, c.lost);
        EXPECT_EQ(p.ports.Counts().sysExWaits, c.waits);
    }
}

TEST(PortModelServices, StopAndResetGiveBackTheBufferBeingFilledWithItsBytes) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "stop");
        StackPorts p(FillsToF7());
        p.Queue(2);
        p.Arrive(200, {0xF0, 1, 2});
        ASSERT_TRUE(p.returned.empty()) << "kept until its F7";
        Effects fx;
        reset ? p.ports.InReset(p.in, fx) : p.ports.InStop(p.in, fx);
        p.driver.CarryOut(fx);
        ASSERT_FALSE(p.returned.empty());
        EXPECT_EQ(p.returned.front().bytes, (Bytes{0xF0, 1, 2}));
        EXPECT_EQ(p.returned.size(), reset ? 2u : 1u) << "a reset returns the empty one too";
        EXPECT_EQ(p.ports.QueuedBuffers(0), reset ? 0u : 1u);
    }
}

// A client message with a buffer of its own.
struct LongMessage {
    explicit LongMessage(size_t length) : bytes(length, 0x11) {
        bytes.front() = 0xF0;
        bytes.back() = 0xF7;
        header.lpData = reinterpret_cast<char*>(bytes.data());
        header.dwBufferLength = static_cast<uint32_t>(length);
    }
    Bytes bytes;
    MidiHeader header;
};

TEST(PortModelServices, ASendThatBlocksReturnsOnceGoneWithItsDoneNoticeInsideTheCall) {
    struct Case {
        const char* name;
        bool blocks;
        uint32_t pieceBytes;
        uint32_t microsPerByte;
        size_t length;
        uint64_t goneAfterMs; // from the call
        uint32_t inPieces;
    };
    const Case cases[] = {
        {"whole, at its pace", false, 0, 10, 2821, 29, 0},
        {"in pieces of 2048, each at its pace", false, 2048, 10, 2821, 21 + 8, 1},
        {"in pieces, each a USB frame at least", false, 2048, 0, 2821, 2, 1},
        {"blocking, in pieces", true, 2048, 10, 2821, 29, 1},
        {"blocking, one piece", true, 2048, 0, 8, 1, 0},
        {"blocking but taking no time: done inside the call at once", true, 0, 0, 8, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverHabits habits;
        habits.sendBlocks = c.blocks;
        habits.sendPieceBytes = c.pieceBytes;
        PortSetup setup;
        setup.sendMicrosPerByte = c.microsPerByte;
        StackPorts p(habits, setup);
        std::vector<uint64_t> doneAt;
        p.driver.onNotice = [&](const Notice& n) {
            if (n.message == kMomDone) {
                doneAt.push_back(p.driver.now);
            }
        };
        LongMessage message(c.length);
        p.ports.OutPrepare(p.out, &message.header, kHeaderSize);
        const uint64_t calledAt = p.driver.now;
        Effects fx;
        ASSERT_EQ(p.ports.OutLongMsg(p.out, &message.header, kHeaderSize, calledAt, fx),
                  kMmNoError);
        p.driver.CarryOut(fx); // carries the call's own steps out, a block among them
        const bool doneWhenReturned = (message.header.dwFlags & kMhdrDone) != 0;
        EXPECT_EQ(doneWhenReturned, c.blocks || c.goneAfterMs == 0);
        p.driver.RunUntil(calledAt + 100);
        ASSERT_EQ(doneAt.size(), 1u);
        EXPECT_EQ(doneAt.front(), calledAt + c.goneAfterMs);
        EXPECT_EQ(p.driver.blocks.size(), c.blocks && c.goneAfterMs != 0 ? 1u : 0u);
        EXPECT_EQ(p.ports.Counts().sentInPieces, c.inPieces);
        EXPECT_EQ(p.ports.Counts().sendsBlocked, c.blocks && c.goneAfterMs != 0 ? 1u : 0u);
    }
}

TEST(PortModelServices, ACloseRefusedForQueuedBuffersKeepsThePortOpenWhereOthersReleaseIt) {
    for (const bool keeps : {false, true}) {
        SCOPED_TRACE(keeps ? "the new stack" : "a driver under Wine's winmm");
        DriverHabits habits;
        habits.closeKeepsPort = keeps;
        PortSetup setup;
        setup.releaseOnRefusedClose = true;
        StackPorts p(habits, setup);
        p.Queue(1);
        Effects fx;
        EXPECT_EQ(p.ports.InClose(p.in, p.driver.now, fx), kMidiErrStillPlaying);
        EXPECT_EQ(p.ports.InPortOpen(0), keeps);
        uintptr_t again = 0;
        EXPECT_EQ(p.ports.InOpen(0, {}, again, fx), keeps ? kMmAllocated : kMmNoError);
        if (keeps) { // the handle is still there: reset, then close, as the installer does
            EXPECT_EQ(p.ports.InReset(p.in, fx), kMmNoError);
            EXPECT_EQ(p.ports.InClose(p.in, p.driver.now, fx), kMmNoError);
            EXPECT_FALSE(p.ports.InPortOpen(0));
        }
    }
}

} // namespace
} // namespace qvz::test
