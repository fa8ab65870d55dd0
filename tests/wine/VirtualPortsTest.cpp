/*
 * Drives the virtual MIDI ports by direct calls under a clock that the tests set by hand. A
 * message sent to the output reaches a scripted peer, whose queued answer becomes deliveries that
 * appear at the input once the time is run to their due moment. For a reply to arrive, the input
 * must be open, hold a queued buffer and be started. Notices and other effects pile up in one
 * shared record until a test clears it, so many checks depend on where that clearing stands.
 * Variants of the fixture change the wire speed and the delay of the close notice.
 */
#include "tests/wine/winevmidi/VirtualPorts.h"
#include "tests/wine/winevmidi/DriverMessages.h"

#include "tests/wine/ClientBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>

namespace qvz::vmidi {
namespace {

// Answers each message with the actions queued for it, and keeps what it received.
class ScriptedPeer : public IPeer {
public:
    // The bytes are copied, because they lie in a buffer the client may overwrite later. With no
    // answer queued, actions is left as it came.
    bool OnMessage(const uint8_t* bytes, size_t length, uint64_t nowMs,
                   std::vector<PeerAction>& actions) override {
        received.emplace_back(bytes, bytes + length);
        receivedAt.push_back(nowMs);
        if (!answers.empty()) {
            actions = std::move(answers.front());
            answers.pop_front();
        }
        return true;
    }
    std::string StateText() override { return "peer state\n"; }
    // atStart has to be filled before VirtualPorts::Start is called, or the start brings no
    // actions.
    void OnStart(uint64_t, std::vector<PeerAction>& actions) override { actions = atStart; }
    void OnDelivered(uint64_t note, uint64_t nowMs) override {
        delivered.emplace_back(note, nowMs);
    }

    std::vector<PeerAction> atStart;
    std::vector<std::pair<uint64_t, uint64_t>> delivered; // note, ms
    // One entry is used up per message, oldest first; the delays inside it count from the moment
    // that message reached the peer.
    std::deque<std::vector<PeerAction>> answers;
    std::vector<std::vector<uint8_t>> received;
    std::vector<uint64_t> receivedAt;
};

PeerAction Reply(uint32_t delayMs, std::vector<uint8_t> bytes) {
    return PeerAction{PeerAction::Kind::Reply, delayMs, std::move(bytes)};
}

using Buffer = test::ClientBuffer;

constexpr uintptr_t kSize = sizeof(MidiHeader);
// Eight bytes long, which the slow wire tests count on: at 1 ms per byte, a send at 1000 has left
// at 1008.
const std::vector<uint8_t> kModelRequest = {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x00, 0x02, 0xF7};

class VirtualPortsTest : public ::testing::Test {
protected:
    // ports works on peer for its whole life, so peer is declared first: it is built before ports
    // and destroyed after it.
    explicit VirtualPortsTest(PortSetup setup = {}) : ports(peer, setup) {}

    MmResult In(uint32_t message, uintptr_t p1 = 0, uintptr_t p2 = 0) {
        return ports.InMessage(0, message, inUser, p1, p2, now, fx);
    }
    MmResult Out(uint32_t message, uintptr_t p1 = 0, uintptr_t p2 = 0) {
        return ports.OutMessage(0, message, outUser, p1, p2, now, fx);
    }
    // The address of inUser is handed over for the driver to store its handle in, and In passes
    // that value on later calls. Opening again replaces the handle.
    MmResult OpenIn() {
        return ports.InMessage(0, kMidmOpen, reinterpret_cast<uintptr_t>(&inUser),
                               reinterpret_cast<uintptr_t>(&inDesc), 0x00030020, now, fx);
    }
    MmResult OpenOut() {
        return ports.OutMessage(0, kModmOpen, reinterpret_cast<uintptr_t>(&outUser),
                                reinterpret_cast<uintptr_t>(&outDesc), 0, now, fx);
    }
    void Queue(Buffer& b) {
        ASSERT_EQ(In(kMidmPrepare, b.Ptr(), kSize), kMmNoError);
        ASSERT_EQ(In(kMidmAddBuffer, b.Ptr(), kSize), kMmNoError);
    }
    // Sends `bytes` from a prepared output buffer that lives as long as the test.
    MmResult Send(const std::vector<uint8_t>& bytes) {
        // The bytes must fit in outBuffer.data. The one header serves all sends of a test, so a
        // second send is refused while the first is still queued.
        outBuffer.header.dwBufferLength = static_cast<uint32_t>(bytes.size());
        std::memcpy(outBuffer.data.data(), bytes.data(), bytes.size());
        Out(kModmPrepare, outBuffer.Ptr(), kSize);
        return Out(kModmLongData, outBuffer.Ptr(), kSize);
    }
    // Jumps to the given time in a single RunDue, and adds to fx rather than replacing it, so
    // earlier notices stay in front of the new ones.
    void RunUntil(uint64_t ms) {
        now = ms;
        ports.RunDue(now, fx);
    }
    std::vector<uint32_t> NoticeMessages() const {
        std::vector<uint32_t> messages;
        for (const Notice& n : fx.notices) {
            messages.push_back(n.message);
        }
        return messages;
    }

    ScriptedPeer peer;
    VirtualPorts ports;
    Effects fx;
    uint64_t now = 1000;
    uintptr_t inUser = 0;
    uintptr_t outUser = 0;
    // The values differ so that the open test can tell which field ends up as the handle, the
    // callback and the instance of a notice.
    OpenDesc inDesc{0x1111, 0x2222, 0x3333, 0, 0, 0, 0};
    OpenDesc outDesc{0x4444, 0, 0x5555, 0, 0, 0, 0};
    Buffer outBuffer;
};

TEST_F(VirtualPortsTest, OpenNoticesReachTheDescribedCallbackAndASecondOpenIsRefused) {
    ASSERT_EQ(OpenIn(), kMmNoError);
    ASSERT_EQ(fx.notices.size(), 1u);
    // A reference into fx.notices, to be read only before the next call that may add a notice and
    // move the vector's elements.
    const Notice& n = fx.notices[0];
    EXPECT_EQ(n.message, kMimOpen);
    EXPECT_EQ(n.target.callback, 0x2222u);
    EXPECT_EQ(n.target.kind, 3u); // the function callback type of CALLBACK_FUNCTION
    EXPECT_EQ(n.target.handle, 0x1111u);
    EXPECT_EQ(n.target.instance, 0x3333u);

    // The second open gets a variable of its own, so the handle in inUser stays usable for the
    // close below.
    uintptr_t other = 0;
    EXPECT_EQ(ports.InMessage(0, kMidmOpen, reinterpret_cast<uintptr_t>(&other),
                              reinterpret_cast<uintptr_t>(&inDesc), 0, now, fx),
              kMmAllocated);
    EXPECT_EQ(In(kMidmClose), kMmNoError);
    EXPECT_EQ(fx.notices.back().message, kMimClose);
    EXPECT_EQ(OpenIn(), kMmNoError);
}

// Takes one header through its states in order: unprepared, prepared, queued, returned by the
// reset, unprepared again. Each step depends on the state the one before it left.
TEST_F(VirtualPortsTest, HeaderRules) {
    ASSERT_EQ(OpenIn(), kMmNoError);
    Buffer b;
    EXPECT_EQ(In(kMidmAddBuffer, b.Ptr(), kSize), kMidiErrUnprepared);
    EXPECT_EQ(In(kMidmPrepare, b.Ptr(), 64), kMmInvalParam) << "a 32-bit header size on x64";
    EXPECT_EQ(In(kMidmPrepare, 0, kSize), kMmInvalParam);
    EXPECT_EQ(In(kMidmPrepare, b.Ptr(), kSize), kMmNoError);
    EXPECT_TRUE(b.header.dwFlags & kMhdrPrepared);
    EXPECT_EQ(In(kMidmAddBuffer, b.Ptr(), kSize), kMmNoError);
    EXPECT_EQ(b.header.dwFlags & (kMhdrInQueue | kMhdrDone), kMhdrInQueue);
    EXPECT_EQ(In(kMidmAddBuffer, b.Ptr(), kSize), kMidiErrStillPlaying);
    EXPECT_EQ(In(kMidmUnprepare, b.Ptr(), kSize), kMidiErrStillPlaying);
    // The reset takes the buffer out of the queue even though the input was never started, and
    // only then can it be unprepared.
    EXPECT_EQ(In(kMidmReset), kMmNoError);
    EXPECT_EQ(In(kMidmUnprepare, b.Ptr(), kSize), kMmNoError);
    EXPECT_FALSE(b.header.dwFlags & kMhdrPrepared);
    EXPECT_EQ(In(kMidmStart), kMmNoError);
    EXPECT_EQ(ports.InMessage(0, kMidmStart, 999, 0, 0, now, fx), kMmInvalHandle);
}

TEST_F(VirtualPortsTest, RepliesComeWhenDueInQueuedBuffersOnlyWhileStarted) {
    ASSERT_EQ(OpenIn(), kMmNoError);
    ASSERT_EQ(OpenOut(), kMmNoError);
    Buffer b1, b2;
    Queue(b1);
    Queue(b2);
    peer.answers.push_back({Reply(30, {0xF0, 0x01, 0xF7})});
    EXPECT_EQ(Send(kModelRequest), kMmNoError); // not started yet: the reply will be lost
    EXPECT_EQ(peer.received.at(0), kModelRequest);
    EXPECT_TRUE(outBuffer.header.dwFlags & kMhdrDone);
    RunUntil(1030);
    // The port is open but not started, and the reply due at 1030 is still counted under
    // lostPortClosed. It uses up no buffer, so b1 is first in line below.
    EXPECT_EQ(ports.Counts().lostPortClosed, 1u);

    In(kMidmStart);
    // Sent at 1030, the two replies are due at 1060 and 1080. The input was started at 1030 as
    // well, which gives the first notice its time stamp of 30.
    peer.answers.push_back({Reply(30, {0xF0, 0x02, 0xF7}), Reply(50, {0xF0, 0x03, 0xF7})});
    Send(kModelRequest);
    EXPECT_TRUE(fx.wakeWorker);
    ASSERT_EQ(ports.NextDueMs(), 1060u);
    fx = {};
    RunUntil(1059);
    EXPECT_TRUE(fx.notices.empty());
    RunUntil(1060);
    ASSERT_EQ(NoticeMessages(), std::vector<uint32_t>{kMimLongData});
    EXPECT_EQ(fx.notices[0].param1, b1.Ptr());
    EXPECT_EQ(fx.notices[0].param2, 30u) << "ms since the input was started";
    EXPECT_EQ(b1.header.dwBytesRecorded, 3u);
    EXPECT_EQ(b1.header.dwFlags & (kMhdrInQueue | kMhdrDone), kMhdrDone);
    EXPECT_EQ(std::memcmp(b1.data.data(), "\xF0\x02\xF7", 3), 0);
    RunUntil(2000);
    EXPECT_EQ(fx.notices.back().param1, b2.Ptr());

    // Both buffers are with the client by now, so this reply, due at 2001, finds none.
    peer.answers.push_back({Reply(1, {0xF0, 0x04, 0xF7})});
    Send(kModelRequest);
    RunUntil(2001);
    EXPECT_EQ(ports.Counts().lostNoBuffer, 1u) << "no buffer was queued again";
    EXPECT_EQ(ports.Counts().buffersReturned, 2u);
}

// Short messages, device-change notices and notes, as the faulty cable answers with them.
TEST_F(VirtualPortsTest, ShortMessagesDeviceChangesAndNotesFromThePeer) {
    peer.atStart = {PeerAction(PeerAction::Kind::DeviceChange, 5)};
    ports.Start(now, fx);
    RunUntil(1005);
    EXPECT_TRUE(fx.deviceChange);
    ASSERT_EQ(OpenIn(), kMmNoError);
    ASSERT_EQ(OpenOut(), kMmNoError);
    Buffer b;
    Queue(b);
    In(kMidmStart);
    // The reply stands first in the answer but is due later, at 1035 against 1015 for the short
    // message: the due time sets the order, not the place in the list.
    PeerAction reply = Reply(30, {0xF0, 0x02, 0xF7});
    reply.note = 9;
    PeerAction more(PeerAction::Kind::ShortMessage, 10);
    more.shortKind = PeerAction::ShortKind::MoreData;
    more.shortMessage = 0x7FB0;
    peer.answers.push_back({reply, more});
    Send(kModelRequest);
    // Also clears the deviceChange left by the start, so that the last check sees only what
    // happened after this point.
    fx = {};
    RunUntil(1015);
    ASSERT_EQ(NoticeMessages(), std::vector<uint32_t>{kMimMoreData});
    EXPECT_EQ(fx.notices[0].param1, 0x7FB0u);
    EXPECT_EQ(fx.notices[0].param2, 10u) << "ms since the input was started";
    EXPECT_TRUE(peer.delivered.empty());
    RunUntil(1035);
    EXPECT_EQ(peer.delivered, (std::vector<std::pair<uint64_t, uint64_t>>{{9, 1035}}));
    EXPECT_EQ(NoticeMessages(), (std::vector<uint32_t>{kMimMoreData, kMimLongData}));
    EXPECT_FALSE(fx.deviceChange);
}

TEST_F(VirtualPortsTest, AReplyLargerThanABufferFillsSeveral) {
    ASSERT_EQ(OpenIn(), kMmNoError);
    ASSERT_EQ(OpenOut(), kMmNoError);
    Buffer b1, b2, b3;
    Queue(b1);
    Queue(b2);
    Queue(b3);
    In(kMidmStart);
    std::vector<uint8_t> big(100, 0x11);
    big.front() = 0xF0;
    big.back() = 0xF7;
    peer.answers.push_back({Reply(0, big)});
    Send(kModelRequest);
    // Runs what is due at once without moving the clock. The 100 bytes split into 64 for the first
    // buffer and 36 for the second, and the third stays queued.
    RunUntil(now);
    EXPECT_EQ(b1.header.dwBytesRecorded, 64u);
    EXPECT_EQ(b2.header.dwBytesRecorded, 36u);
    EXPECT_TRUE(b3.header.dwFlags & kMhdrInQueue);
}

// As a real port does: SysEx in buffers, one per message or piece, everything else as short
// messages, real-time bytes even from inside a SysEx, a running status across deliveries.
TEST_F(VirtualPortsTest, ShortMessagesComeAsShortMessagesNeverInBuffers) {
    ASSERT_EQ(OpenIn(), kMmNoError);
    ASSERT_EQ(OpenOut(), kMmNoError);
    // One buffer more than the four SysEx pieces need, so a short message wrongly put in a buffer
    // would show in the count rather than as a loss.
    std::array<Buffer, 5> buffers;
    for (Buffer& b : buffers) {
        Queue(b);
    }
    In(kMidmStart);
    // The three deliveries are due together and read as one stream. In the second, F8 is reported
    // before the buffer around it, which is returned only at F7. The C0 at its end waits for the
    // 05 that opens the third, giving 0x05C0: the status is in the low byte and data follows above
    // it.
    peer.answers.push_back({
        Reply(0, {0xF0, 0x01, 0x02, 0xF7, 0x90, 0x3C, 0x7F, 0xF0, 0x03}),
        Reply(0, {0x04, 0xF8, 0x05, 0xF7, 0x3C, 0x00, 0xC0}),
        Reply(0, {0x05, 0xF0, 0x06, 0xB0, 0x07, 0x08, 0xFE, 0x09, 0x0A, 0x11, 0xF6, 0x22}),
    });
    Send(kModelRequest);
    fx = {};
    RunUntil(now);

    struct Expected {
        uint32_t message;
        std::vector<uint8_t> bytes; // kMimLongData
        uint32_t shortMessage;      // kMimData
    };
    const std::vector<Expected> expected = {
        {kMimLongData, {0xF0, 0x01, 0x02, 0xF7}, 0},
        {kMimData, {}, 0x7F3C90},
        {kMimLongData, {0xF0, 0x03}, 0}, // the rest of it comes in the next delivery
        {kMimData, {}, 0xF8},
        {kMimLongData, {0x04, 0x05, 0xF7}, 0}, // a SysEx ends the running status: 3C 00 go
        {kMimData, {}, 0x05C0},
        {kMimLongData, {0xF0, 0x06}, 0}, // cut by a status byte
        {kMimData, {}, 0x0807B0},
        {kMimData, {}, 0xFE},
        {kMimData, {}, 0x0A09B0}, // running status
        {kMimData, {}, 0xF6},     // cuts the half message before it; 0x22 has no status
    };
    ASSERT_EQ(fx.notices.size(), expected.size());
    size_t buffer = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const Notice& n = fx.notices[i];
        EXPECT_EQ(n.message, expected[i].message);
        if (expected[i].message == kMimData) {
            EXPECT_EQ(n.param1, expected[i].shortMessage);
            continue;
        }
        // Moves on only for notices that carry a buffer, so this also checks that buffers are used
        // in the order they were queued.
        Buffer& b = buffers[buffer++];
        ASSERT_EQ(n.param1, b.Ptr());
        EXPECT_EQ(std::vector<uint8_t>(b.data.begin(), b.data.begin() + b.header.dwBytesRecorded),
                  expected[i].bytes);
    }
    EXPECT_EQ(ports.Counts().buffersReturned, 4u);
    EXPECT_EQ(ports.Counts().lostNoBuffer, 0u);
}

TEST_F(VirtualPortsTest, ResetReturnsQueuedBuffersEmptyInOrderAndCloseAfterItNotifies) {
    ASSERT_EQ(OpenIn(), kMmNoError);
    Buffer b1, b2;
    Queue(b1);
    Queue(b2);
    In(kMidmStart);
    fx = {};
    ASSERT_EQ(In(kMidmReset), kMmNoError);
    ASSERT_EQ(fx.notices.size(), 2u);
    EXPECT_EQ(fx.notices[0].param1, b1.Ptr());
    EXPECT_EQ(fx.notices[1].param1, b2.Ptr());
    for (Buffer* b : {&b1, &b2}) {
        EXPECT_EQ(b->header.dwBytesRecorded, 0u);
        EXPECT_EQ(b->header.dwFlags & (kMhdrInQueue | kMhdrDone), kMhdrDone);
    }
    EXPECT_EQ(In(kMidmClose), kMmNoError);
    EXPECT_EQ(fx.notices.back().message, kMimClose);
    EXPECT_TRUE(fx.portsClosed);
}

TEST_F(VirtualPortsTest, CloseWithBuffersQueuedStillReleasesThePort) {
    ASSERT_EQ(OpenIn(), kMmNoError);
    Buffer b;
    Queue(b);
    fx = {};
    // The error does not mean the port is still open: the close takes effect, the queued buffer is
    // not handed back and no close notice is sent.
    EXPECT_EQ(In(kMidmClose), kMidiErrStillPlaying);
    EXPECT_TRUE(fx.notices.empty());
    EXPECT_EQ(ports.Counts().closedWithQueuedBuffers, 1u);
    EXPECT_EQ(OpenIn(), kMmNoError) << "the port is free again";
}

class LateCloseNoticeTest : public VirtualPortsTest {
protected:
    // The last value delays the close notice by 300 ms, so a close at 1000 is reported at 1300.
    LateCloseNoticeTest() : VirtualPortsTest(PortSetup{true, true, 0, 300}) {}
};

TEST_F(LateCloseNoticeTest, TheCloseNoticeComesFromTheWorkerAfterTheCloseReturned) {
    ASSERT_EQ(OpenIn(), kMmNoError);
    fx = {};
    ASSERT_EQ(In(kMidmClose), kMmNoError);
    EXPECT_TRUE(fx.notices.empty());
    EXPECT_EQ(OpenIn(), kMmNoError) << "the port is free at once";
    // Drops the notice of the second open, which leaves the late close notice as the only one to
    // come.
    fx = {};
    RunUntil(1299);
    EXPECT_TRUE(fx.notices.empty());
    RunUntil(1300);
    ASSERT_EQ(NoticeMessages(), std::vector<uint32_t>{kMimClose});
    EXPECT_EQ(fx.notices[0].target.callback, 0x2222u) << "to the client that closed";
    EXPECT_EQ(fx.notices[0].target.instance, 0x3333u);
}

// With a speed of 0, as in the base fixture, a message reaches the peer within the send itself;
// here it stays queued while its bytes go out.
class SlowWireTest : public VirtualPortsTest {
protected:
    SlowWireTest() : VirtualPortsTest(PortSetup{true, true, 1000}) {} // 1 ms per byte
};

TEST_F(SlowWireTest, AMessageIsDoneOnlyOnceItHasLeftAndCarriesTheBufferAsItThenIs) {
    ASSERT_EQ(OpenOut(), kMmNoError);
    Send(kModelRequest);
    EXPECT_EQ(outBuffer.header.dwFlags & (kMhdrInQueue | kMhdrDone), kMhdrInQueue);
    EXPECT_EQ(Out(kModmLongData, outBuffer.Ptr(), kSize), kMidiErrStillPlaying);
    EXPECT_TRUE(peer.received.empty());
    // This byte was 0x02 when the send was accepted. The peer gets 0x01, because the buffer is
    // read when the message has left and not when it was queued.
    outBuffer.data[6] = 0x01; // overwritten before done
    RunUntil(1008);
    ASSERT_EQ(peer.received.size(), 1u);
    EXPECT_EQ(peer.received[0][6], 0x01);
    EXPECT_EQ(peer.receivedAt[0], 1008u);
    EXPECT_EQ(ports.Counts().overwrittenWhileSending, 1u);
    EXPECT_EQ(fx.notices.back().message, kMomDone);
    EXPECT_TRUE(outBuffer.header.dwFlags & kMhdrDone);
}

TEST_F(SlowWireTest, ResetGivesUnsentMessagesBackWithoutSendingThem) {
    ASSERT_EQ(OpenOut(), kMmNoError);
    Send(kModelRequest);
    // Unlike the input's close with buffers queued, this refusal leaves the port open: the reset
    // still works on the same handle, and the close after it succeeds.
    EXPECT_EQ(Out(kModmClose), kMidiErrStillPlaying);
    EXPECT_EQ(Out(kModmReset), kMmNoError);
    EXPECT_EQ(outBuffer.header.dwFlags & (kMhdrInQueue | kMhdrDone), kMhdrDone);
    RunUntil(5000);
    EXPECT_TRUE(peer.received.empty());
    EXPECT_EQ(Out(kModmClose), kMmNoError);
}

TEST_F(VirtualPortsTest, UnplugTakesThePortsAwayUntilReplug) {
    ASSERT_EQ(OpenIn(), kMmNoError);
    ASSERT_EQ(OpenOut(), kMmNoError);
    Buffer b;
    Queue(b);
    In(kMidmStart);
    // Sent at 1000, this unplugs at 1010, replies at 1020 while the ports are gone, and plugs back
    // in at 1030. The run to 1020 stops between the last two.
    peer.answers.push_back({PeerAction{PeerAction::Kind::Unplug, 10, {}}, Reply(20, {0xF0, 0xF7}),
                            PeerAction{PeerAction::Kind::Replug, 30, {}}});
    Send(kModelRequest);
    fx = {};
    RunUntil(now + 20);
    EXPECT_TRUE(fx.deviceChange);
    EXPECT_EQ(ports.InMessage(0, kMidmGetNumDevs, 0, 0, 0, now, fx), 0u);
    std::string name;
    EXPECT_EQ(ports.OutCaps(0, name), kMmBadDeviceId);
    // Calls on a handle opened before the unplug get kMmNoDriver, while those that name a device
    // by number get kMmBadDeviceId.
    EXPECT_EQ(In(kMidmStop), kMmNoDriver);
    EXPECT_EQ(Out(kModmLongData, outBuffer.Ptr(), kSize), kMmNoDriver);
    EXPECT_EQ(ports.Counts().lostPortClosed, 1u) << "the reply found no port";
    uintptr_t other = 0;
    EXPECT_EQ(ports.InMessage(0, kMidmOpen, reinterpret_cast<uintptr_t>(&other),
                              reinterpret_cast<uintptr_t>(&inDesc), 0, now, fx),
              kMmBadDeviceId);

    // b was queued before the unplug and not returned by a reset, yet this close is not refused
    // with kMidiErrStillPlaying.
    EXPECT_EQ(In(kMidmClose), kMmNoError) << "a port that went away still closes";
    EXPECT_EQ(fx.notices.back().message, kMimClose);
    fx = {};
    RunUntil(now + 10);
    EXPECT_TRUE(fx.deviceChange);
    EXPECT_EQ(ports.InCaps(0, name), kMmNoError);
    EXPECT_EQ(name, "NORVAK USB IN 0-1");
    EXPECT_EQ(OpenIn(), kMmNoError) << "a new open works after the replug";
}

struct PortsCase {
    PortSetup setup;
    uint32_t inDevices;
    uint32_t outDevices;
};

class PresentPortsTest : public ::testing::TestWithParam<PortsCase> {};

// Builds its own ports, since the setup comes from the parameter. Comparing each result with the
// expected presence checks the opens that must fail along with those that must succeed.
TEST_P(PresentPortsTest, OnlyPresentPortsAreCountedNamedAndOpened) {
    ScriptedPeer peer;
    VirtualPorts ports(peer, GetParam().setup);
    Effects fx;
    uintptr_t user = 0;
    OpenDesc desc{};
    const auto u = reinterpret_cast<uintptr_t>(&user);
    const auto d = reinterpret_cast<uintptr_t>(&desc);
    EXPECT_EQ(ports.InMessage(0, kMidmGetNumDevs, 0, 0, 0, 0, fx), GetParam().inDevices);
    EXPECT_EQ(ports.OutMessage(0, kModmGetNumDevs, 0, 0, 0, 0, fx), GetParam().outDevices);
    EXPECT_EQ(ports.InMessage(0, kMidmOpen, u, d, 0, 0, fx) == kMmNoError,
              GetParam().inDevices == 1);
    EXPECT_EQ(ports.OutMessage(0, kModmOpen, u, d, 0, 0, fx) == kMmNoError,
              GetParam().outDevices == 1);
    // There is at most one port in each direction, so number 1 is refused in all setups.
    EXPECT_EQ(ports.InMessage(1, kMidmOpen, u, d, 0, 0, fx), kMmBadDeviceId);
    std::string name;
    EXPECT_EQ(ports.OutCaps(0, name) == kMmNoError, GetParam().outDevices == 1);
}

INSTANTIATE_TEST_SUITE_P(Setups, PresentPortsTest,
                         ::testing::Values(PortsCase{{true, true, 0}, 1, 1},
                                           PortsCase{{true, false, 0}, 1, 0},
                                           PortsCase{{false, true, 0}, 0, 1},
                                           PortsCase{{false, false, 0}, 0, 0}));

TEST_F(VirtualPortsTest, TheDumpHoldsTheCountsAndThePeersState) {
    ASSERT_EQ(OpenOut(), kMmNoError);
    Send(kModelRequest);
    Send(kModelRequest);
    const std::string dump = ports.DumpText();
    // The newline in the searched text ends the number, so a count of 10 would not pass for 1.
    EXPECT_NE(dump.find("count out_opens 1\n"), std::string::npos);
    EXPECT_NE(dump.find("count messages 2\n"), std::string::npos);
    EXPECT_NE(dump.find("count request_00_02 2\n"), std::string::npos);
    EXPECT_NE(dump.find("peer state\n"), std::string::npos);
}

} // namespace
} // namespace qvz::vmidi
