// The port model's own rules, beyond what a client of the services sees (PortRules.cpp): time,
// the peer behind the ports, plugging, the two ways of sending, the settings, the counts.
#include "midi/virtual/PortModel.h"
#include "tests/midi/ClientBuffer.h"
#include "tests/midi/ModelDriver.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>

namespace qvz::test {
namespace {

// Answers each message with the actions queued for it, and keeps what it received.
class ScriptedPeer : public IPeer {
public:
    bool OnMessage(const uint8_t* bytes, size_t length, uint64_t nowMs,
                   std::vector<PeerAction>& actions) override {
        received.emplace_back(bytes, bytes + length);
        receivedAt.push_back(nowMs);
        if (!answers.empty()) {
            actions = std::move(answers.front());
            answers.pop_front();
        }
        return ok;
    }
    void OnStart(uint64_t, std::vector<PeerAction>& actions) override { actions = atStart; }
    void OnDelivered(uint64_t note, uint64_t nowMs) override {
        notes.push_back("delivered " + std::to_string(note) + " at " + std::to_string(nowMs));
    }
    void OnLost(uint64_t note, uint64_t nowMs) override {
        notes.push_back("lost " + std::to_string(note) + " at " + std::to_string(nowMs));
    }

    bool ok = true;
    std::vector<PeerAction> atStart;
    std::deque<std::vector<PeerAction>> answers;
    std::vector<std::vector<uint8_t>> received;
    std::vector<uint64_t> receivedAt;
    std::vector<std::string> notes;
};

PeerAction Reply(uint32_t delayMs, std::vector<uint8_t> bytes, uint64_t note = 0) {
    PeerAction action(PeerAction::Kind::Reply, delayMs, std::move(bytes));
    action.note = note;
    return action;
}

const std::vector<uint8_t> kRequest = {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x00, 0x02, 0xF7};

class Ports {
public:
    explicit Ports(PortSetup setup = {}) : model(setup) {
        model.AddInPort("in");
        model.AddOutPort("out", 0);
        driver.now = 1000;
        driver.SetPeer(peer);
    }
    template <typename Call>
    MmResult Do(Call&& call) {
        Effects fx;
        const MmResult result = call(fx);
        driver.CarryOut(fx);
        return result;
    }
    MmResult OpenIn() {
        return Do([&](Effects& fx) {
            return model.InOpen(0, {0x2222, 3, 0x1111, 0x3333}, in, fx);
        });
    }
    MmResult OpenOut() {
        return Do([&](Effects& fx) { return model.OutOpen(0, {}, out, fx); });
    }
    void Queue(ClientBuffer& b) {
        ASSERT_EQ(model.InPrepare(in, b.Ptr(), kHeaderSize), kMmNoError);
        ASSERT_EQ(model.InAddBuffer(in, b.Ptr(), kHeaderSize, false), kMmNoError);
    }
    MmResult Start() {
        return Do([&](Effects& fx) { return model.InStart(in, driver.now, fx); });
    }
    MmResult Close() {
        return Do([&](Effects& fx) { return model.InClose(in, driver.now, fx); });
    }
    // Sends `bytes` from a prepared output buffer that lives as long as the ports.
    MmResult Send(const std::vector<uint8_t>& bytes) {
        sent.header.dwBufferLength = static_cast<uint32_t>(bytes.size());
        std::memcpy(sent.data.data(), bytes.data(), bytes.size());
        model.OutPrepare(out, sent.Ptr(), kHeaderSize);
        return Do([&](Effects& fx) {
            return model.OutLongMsg(out, sent.Ptr(), kHeaderSize, driver.now, fx);
        });
    }

    ScriptedPeer peer;
    CPortModel model;
    ModelDriver driver{model};
    uintptr_t in = 0;
    uintptr_t out = 0;
    ClientBuffer sent;
};

TEST(PortModel, RepliesComeWhenDueWithTheirNotesAndTimeSinceTheStart) {
    Ports p;
    ASSERT_EQ(p.OpenIn(), kMmNoError);
    ASSERT_EQ(p.OpenOut(), kMmNoError);
    ClientBuffer b1, b2;
    p.Queue(b1);
    p.Queue(b2);
    p.peer.answers.push_back({Reply(30, {0xF0, 0x01, 0xF7}, 7)});
    ASSERT_EQ(p.Send(kRequest), kMmNoError); // not started yet: the reply will be lost
    EXPECT_EQ(p.peer.received.at(0), kRequest);
    EXPECT_TRUE(p.sent.header.dwFlags & kMhdrDone);
    p.driver.RunUntil(1030);
    EXPECT_EQ(p.model.Counts().lostPortClosed, 1u);
    EXPECT_EQ(p.peer.notes, (std::vector<std::string>{"delivered 7 at 1030", "lost 7 at 1030"}));

    p.Start();
    p.peer.answers.push_back({Reply(30, {0xF0, 0x02, 0xF7}), Reply(50, {0xF0, 0x03, 0xF7})});
    p.Send(kRequest);
    ASSERT_EQ(p.model.NextDueMs(), 1060u);
    p.driver.notices.clear();
    p.driver.RunUntil(1059);
    EXPECT_TRUE(p.driver.notices.empty());
    p.driver.RunUntil(1060);
    ASSERT_EQ(p.driver.Messages(), std::vector<uint32_t>{kMimLongData});
    const Notice& n = p.driver.notices[0];
    EXPECT_EQ(n.param1, b1.Param());
    EXPECT_EQ(n.param2, 30u) << "ms since the input was started";
    EXPECT_EQ(n.target.callback, 0x2222u) << "the callback the open named";
    EXPECT_EQ(n.target.instance, 0x3333u);
    EXPECT_TRUE(n.delivered);
    EXPECT_EQ(b1.Recorded(), (std::vector<uint8_t>{0xF0, 0x02, 0xF7}));
    EXPECT_EQ(p.model.BuffersWithClients(), 1u);
    p.driver.RunUntil(2000);
    EXPECT_EQ(p.driver.notices.back().param1, b2.Param());

    p.peer.answers.push_back({Reply(1, {0xF0, 0x04, 0xF7})});
    p.Send(kRequest);
    p.driver.RunUntil(2001);
    EXPECT_EQ(p.model.Counts().lostNoBuffer, 1u) << "no buffer was queued again";
    EXPECT_EQ(p.model.Counts().buffersReturned, 2u);
}

// Buffers a delivery handed to the client are with it until it adds them again, or its
// input stops, resets or its device goes: what the virtual ports wait for between instants.
TEST(PortModel, BuffersWithTheClientUntilGivenBackStoppedOrGone) {
    struct Case {
        const char* what;
        std::function<void(Ports&, ClientBuffer&)> end;
    };
    const Case cases[] = {
        {"given back",
         [](Ports& p, ClientBuffer& b) { p.model.InAddBuffer(p.in, b.Ptr(), kHeaderSize, false); }},
        {"refused, still given back",
         [](Ports& p, ClientBuffer& b) {
             b.header.dwFlags = 0;
             EXPECT_EQ(p.model.InAddBuffer(p.in, b.Ptr(), kHeaderSize, false), kMidiErrUnprepared);
         }},
        {"stopped",
         [](Ports& p, ClientBuffer&) {
             p.Do([&](Effects& fx) { return p.model.InStop(p.in, fx); });
         }},
        {"reset",
         [](Ports& p, ClientBuffer&) {
             p.Do([&](Effects& fx) { return p.model.InReset(p.in, fx); });
         }},
        {"unplugged",
         [](Ports& p, ClientBuffer&) {
             p.Do([&](Effects& fx) {
                 p.model.SetPlugged(false, fx);
                 return kMmNoError;
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ports p;
        ASSERT_EQ(p.OpenIn(), kMmNoError);
        ClientBuffer b;
        p.Queue(b);
        p.Start();
        const uint8_t reply[] = {0xF0, 0x01, 0xF7};
        p.Do([&](Effects& fx) {
            return p.model.InputNow(0, reply, 3, false, p.driver.now, fx) ? kMmNoError : kMmError;
        });
        EXPECT_EQ(p.model.BuffersWithClients(), 1u);
        c.end(p, b);
        EXPECT_EQ(p.model.BuffersWithClients(), 0u);
    }
}

// On a virtual clock: a buffer given back again from outside the callback at the instant a
// delivery handed it back is taken only after that instant; one given back inside the callback
// (where that is allowed) at once.
TEST(PortModel, ABufferGivenBackAtItsOwnInstantIsTakenAfterIt) {
    for (const bool insideCallback : {false, true}) {
        SCOPED_TRACE(insideCallback ? "inside the callback" : "from another thread");
        PortSetup setup;
        setup.deferGiveBacks = true;
        setup.callbackMayAddBuffer = true;
        Ports p(setup);
        ASSERT_EQ(p.OpenIn(), kMmNoError);
        ClientBuffer b;
        p.Queue(b);
        p.Start();
        const uint8_t reply[] = {0xF0, 0x01, 0xF7};
        auto arrive = [&](uint64_t atMs) {
            Effects fx;
            const bool whole = p.model.InputNow(0, reply, sizeof reply, false, atMs, fx);
            p.driver.CarryOut(fx);
            return whole;
        };
        ASSERT_TRUE(arrive(1000));
        EXPECT_EQ(p.model.HandedBackBefore(0, 1001), 1u);
        EXPECT_EQ(p.model.LacksBuffers(0, reply, sizeof reply, false, 1000), 0);
        ASSERT_EQ(p.model.InAddBuffer(p.in, b.Ptr(), kHeaderSize, insideCallback, 1000),
                  kMmNoError);
        EXPECT_EQ(p.model.HandedBackBefore(0, 1001), 0u);
        EXPECT_EQ(p.model.QueuedBuffers(0), 1u);
        EXPECT_EQ(arrive(1000), insideCallback) << "the same instant";
        EXPECT_EQ(p.model.LacksBuffers(0, reply, sizeof reply, false, 1001),
                  insideCallback ? 0 : -1);
        EXPECT_EQ(arrive(1001), !insideCallback) << "the next instant";
    }
}

TEST(PortModel, AddingABufferFromInsideTheCallbackIsRefusedUnlessAllowed) {
    for (const bool allowed : {false, true}) {
        PortSetup setup;
        setup.callbackMayAddBuffer = allowed;
        Ports p(setup);
        ASSERT_EQ(p.OpenIn(), kMmNoError);
        ClientBuffer b;
        ASSERT_EQ(p.model.InPrepare(p.in, b.Ptr(), kHeaderSize), kMmNoError);
        EXPECT_EQ(p.model.InAddBuffer(p.in, b.Ptr(), kHeaderSize, true),
                  allowed ? kMmNoError : kMmError);
        EXPECT_EQ(p.model.Counts().callbackAddViolations, allowed ? 0u : 1u);
    }
}

// Short messages, device-change notices and unplugging, as the faulty cable answers with them.
TEST(PortModel, ShortMessagesDeviceChangesAndUnplugsFromThePeer) {
    Ports p;
    p.peer.atStart = {PeerAction(PeerAction::Kind::DeviceChange, 5)};
    p.driver.SetPeer(p.peer);
    p.driver.RunUntil(1005);
    EXPECT_EQ(p.driver.deviceChanges, 1);
    ASSERT_EQ(p.OpenIn(), kMmNoError);
    ASSERT_EQ(p.OpenOut(), kMmNoError);
    ClientBuffer b;
    p.Queue(b);
    p.Start();
    PeerAction more(PeerAction::Kind::ShortMessage, 10);
    more.shortKind = PeerAction::ShortKind::MoreData;
    more.shortMessage = 0x7FB0;
    p.peer.answers.push_back({more, PeerAction(PeerAction::Kind::Unplug, 20),
                              Reply(25, {0xF0, 0xF7}), PeerAction(PeerAction::Kind::Replug, 30)});
    p.Send(kRequest);
    p.driver.notices.clear();
    p.driver.RunUntil(p.driver.now + 10);
    ASSERT_EQ(p.driver.Messages(), std::vector<uint32_t>{kMimMoreData});
    EXPECT_EQ(p.driver.notices[0].param1, 0x7FB0u);
    p.driver.RunUntil(p.driver.now + 15);
    EXPECT_EQ(p.driver.deviceChanges, 2);
    EXPECT_EQ(p.model.InCount(), 0u);
    std::string name;
    EXPECT_EQ(p.model.OutName(0, name), kMmBadDeviceId);
    EXPECT_EQ(p.Do([&](Effects& fx) { return p.model.InStop(p.in, fx); }), kMmNoDriver);
    EXPECT_EQ(p.Send(kRequest), kMmNoDriver);
    EXPECT_EQ(p.model.Counts().lostPortClosed, 1u) << "the reply found no port";
    uintptr_t other = 0;
    EXPECT_EQ(p.Do([&](Effects& fx) { return p.model.InOpen(0, {}, other, fx); }), kMmBadDeviceId);

    EXPECT_EQ(p.Close(), kMmNoError) << "a port that went away still closes";
    EXPECT_EQ(p.driver.notices.back().message, kMimClose);
    p.driver.RunUntil(p.driver.now + 5);
    EXPECT_EQ(p.driver.deviceChanges, 3);
    EXPECT_EQ(p.model.InName(0, name), kMmNoError);
    EXPECT_EQ(name, "in");
    EXPECT_EQ(p.OpenIn(), kMmNoError) << "a new open works after the replug";
}

TEST(PortModel, DeviceIdsCountOnlyPresentPortsAndAnswersComeThroughTheNamedInput) {
    CPortModel model;
    model.AddInPort("absent", false);
    model.AddInPort("first");
    model.AddInPort("second");
    model.AddOutPort("answers second", 2);
    ModelDriver driver(model);
    FunctionPeer echo([](const uint8_t* bytes, size_t length, PeerLink& link) {
        link.Reply(0, std::vector<uint8_t>(bytes, bytes + length));
    });
    driver.SetPeer(echo);
    EXPECT_EQ(model.InCount(), 2u);
    std::string name;
    ASSERT_EQ(model.InName(1, name), kMmNoError);
    EXPECT_EQ(name, "second");
    EXPECT_EQ(model.InName(2, name), kMmBadDeviceId);

    uintptr_t in = 0;
    uintptr_t out = 0;
    Effects fx;
    ASSERT_EQ(model.InOpen(1, {}, in, fx), kMmNoError);
    EXPECT_TRUE(model.InPortOpen(2));
    ASSERT_EQ(model.OutOpen(0, {}, out, fx), kMmNoError);
    ClientBuffer b;
    model.InPrepare(in, b.Ptr(), kHeaderSize);
    model.InAddBuffer(in, b.Ptr(), kHeaderSize, false);
    model.InStart(in, 0, fx);
    ClientBuffer message;
    message.header.dwBufferLength = static_cast<uint32_t>(kRequest.size());
    std::copy(kRequest.begin(), kRequest.end(), message.data.begin());
    model.OutPrepare(out, message.Ptr(), kHeaderSize);
    model.OutLongMsg(out, message.Ptr(), kHeaderSize, 0, fx);
    driver.CarryOut(fx);
    driver.RunUntil(0);
    EXPECT_EQ(b.Recorded(), kRequest);
}

// A device of its own unplugged: its ports leave the lists (the others' device ids move up),
// its open handles answer as a gone driver's and close with their buffers dropped; back, it
// opens anew.
TEST(PortModel, OnePortVanishesWhileTheOthersStay) {
    Ports p;
    p.model.AddInPort("other");
    ASSERT_EQ(p.OpenIn(), kMmNoError);
    ASSERT_EQ(p.OpenOut(), kMmNoError);
    ClientBuffer b;
    p.Queue(b);
    p.Start();
    p.model.SetInPortPresent(0, false);
    p.model.SetOutPortPresent(0, false);
    EXPECT_EQ(p.model.InCount(), 1u);
    EXPECT_EQ(p.model.OutCount(), 0u);
    std::string name;
    ASSERT_EQ(p.model.InName(0, name), kMmNoError);
    EXPECT_EQ(name, "other");
    EXPECT_EQ(p.Start(), kMmNoDriver);
    EXPECT_EQ(p.Send(kRequest), kMmNoDriver);
    Effects fx;
    const uint8_t reply[] = {0xF0, 0x01, 0xF7};
    EXPECT_FALSE(p.model.InputNow(0, reply, sizeof reply, false, p.driver.now, fx));
    EXPECT_EQ(p.Close(), kMmNoError) << "the queued buffer goes with the device";
    EXPECT_FALSE(b.header.dwFlags & kMhdrInQueue);
    EXPECT_EQ(p.Do([&](Effects& f) { return p.model.OutClose(p.out, f); }), kMmNoError);

    p.model.SetInPortPresent(0, true);
    EXPECT_EQ(p.model.InCount(), 2u);
    ASSERT_EQ(p.OpenIn(), kMmNoError);
    EXPECT_EQ(p.Start(), kMmNoError);
}

struct WireCase {
    PeerSees sees;
    uint64_t peerAtMs;
};

class WireTest : public ::testing::TestWithParam<WireCase> {};

// 1 ms per byte: the buffer is done once the message has left. The peer gets it as it is
// handed over, or once it has left as the buffer then holds it; either way a buffer changed
// before it was done is counted.
TEST_P(WireTest, AMessageIsDoneOnceItHasLeft) {
    PortSetup setup;
    setup.sendMicrosPerByte = 1000;
    setup.peerSees = GetParam().sees;
    Ports p(setup);
    ASSERT_EQ(p.OpenOut(), kMmNoError);
    p.Send(kRequest);
    EXPECT_EQ(p.sent.header.dwFlags & (kMhdrInQueue | kMhdrDone), kMhdrInQueue);
    EXPECT_EQ(p.Do([&](Effects& fx) {
        return p.model.OutLongMsg(p.out, p.sent.Ptr(), kHeaderSize, p.driver.now, fx);
    }),
              kMidiErrStillPlaying);
    EXPECT_EQ(p.Do([&](Effects& fx) { return p.model.OutClose(p.out, fx); }), kMidiErrStillPlaying);
    p.sent.data[6] = 0x01; // overwritten before done
    p.driver.RunUntil(1007);
    EXPECT_FALSE(p.sent.header.dwFlags & kMhdrDone);
    p.driver.RunUntil(1008);
    EXPECT_TRUE(p.sent.header.dwFlags & kMhdrDone);
    ASSERT_EQ(p.peer.received.size(), 1u);
    EXPECT_EQ(p.peer.receivedAt[0], GetParam().peerAtMs);
    EXPECT_EQ(p.peer.received[0][6], GetParam().sees == PeerSees::OnceGone ? 0x01 : 0x02);
    EXPECT_EQ(p.model.Counts().overwrittenWhileSending, 1u);
    EXPECT_EQ(p.driver.notices.back().message, kMomDone);
}

INSTANTIATE_TEST_SUITE_P(BothWays, WireTest,
                         ::testing::Values(WireCase{PeerSees::OnHandOver, 1000},
                                           WireCase{PeerSees::OnceGone, 1008}));

TEST(PortModel, AnOutputResetGivesUnsentMessagesBackUnsent) {
    PortSetup setup;
    setup.sendMicrosPerByte = 1000;
    Ports p(setup);
    ASSERT_EQ(p.OpenOut(), kMmNoError);
    p.Send(kRequest);
    EXPECT_EQ(p.Do([&](Effects& fx) { return p.model.OutReset(p.out, fx); }), kMmNoError);
    EXPECT_EQ(p.sent.header.dwFlags & (kMhdrInQueue | kMhdrDone), kMhdrDone);
    p.driver.RunUntil(5000);
    EXPECT_TRUE(p.peer.received.empty());
    EXPECT_EQ(p.Do([&](Effects& fx) { return p.model.OutClose(p.out, fx); }), kMmNoError);
}

TEST(PortModel, ALateCloseNoticeComesWhenDueToTheClientThatClosed) {
    PortSetup setup;
    setup.closeNoticeDelayMs = 300;
    Ports p(setup);
    ASSERT_EQ(p.OpenIn(), kMmNoError);
    p.driver.notices.clear();
    ASSERT_EQ(p.Close(), kMmNoError);
    EXPECT_TRUE(p.driver.notices.empty());
    EXPECT_EQ(p.OpenIn(), kMmNoError) << "the port is free at once";
    p.driver.notices.clear();
    p.driver.RunUntil(1299);
    EXPECT_TRUE(p.driver.notices.empty());
    p.driver.RunUntil(1300);
    ASSERT_EQ(p.driver.Messages(), std::vector<uint32_t>{kMimClose});
    EXPECT_EQ(p.driver.notices[0].target.callback, 0x2222u);
}

// Wine's winmm forgets its handle whatever midiInClose answers, so its driver lets the port go.
TEST(PortModel, ARefusedCloseCanReleaseThePort) {
    for (const bool release : {false, true}) {
        PortSetup setup;
        setup.releaseOnRefusedClose = release;
        Ports p(setup);
        ASSERT_EQ(p.OpenIn(), kMmNoError);
        ClientBuffer b;
        p.Queue(b);
        p.driver.notices.clear();
        EXPECT_EQ(p.Close(), kMidiErrStillPlaying);
        EXPECT_TRUE(p.driver.notices.empty());
        EXPECT_EQ(p.model.Counts().closedWithQueuedBuffers, 1u);
        EXPECT_EQ(p.model.InPortOpen(0), !release);
    }
}

TEST(PortModel, TheOpenAndCloseNoticesCanBeSwitchedOff) {
    PortSetup setup;
    setup.openNotice = false;
    setup.closeNotice = false;
    Ports p(setup);
    ASSERT_EQ(p.OpenIn(), kMmNoError);
    ASSERT_EQ(p.Close(), kMmNoError);
    EXPECT_TRUE(p.driver.notices.empty());
}

// A misbehaving driver's buffers hold what arrived as it is; a port's never do.
TEST(PortModel, RawInputGoesIntoTheBuffersUncut) {
    for (const bool raw : {false, true}) {
        PortSetup setup;
        setup.rawInput = raw;
        Ports p(setup);
        ASSERT_EQ(p.OpenIn(), kMmNoError);
        std::array<ClientBuffer, 2> buffers;
        for (ClientBuffer& b : buffers) {
            p.Queue(b);
        }
        p.Start();
        const std::vector<uint8_t> junk = {0x42, 0xF0, 0x01, 0xF8, 0xF7, 0x90, 0x40};
        p.Do([&](Effects& fx) {
            p.model.InputNow(0, junk.data(), junk.size(), false, p.driver.now, fx);
            return kMmNoError;
        });
        const std::vector<uint8_t> cut = {0xF0, 0x01, 0xF7};
        EXPECT_EQ(buffers[0].Recorded(), raw ? junk : cut);
    }
}

TEST(PortModel, TheCountsTextHoldsEveryCount) {
    Ports p;
    ASSERT_EQ(p.OpenOut(), kMmNoError);
    p.Send(kRequest);
    p.Send(kRequest);
    const std::string text = p.model.CountsText();
    for (const char* line : {"count out_opens 1\n", "count messages 2\n", "count request_00_02 2\n",
                             "count lost_no_buffer 0\n", "count callback_add_violations 0\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

TEST(PortModel, APeerThatFailedGetsNothingMore) {
    Ports p;
    ASSERT_EQ(p.OpenOut(), kMmNoError);
    p.peer.ok = false;
    p.Send(kRequest);
    p.Send(kRequest);
    EXPECT_EQ(p.peer.received.size(), 1u);
    p.model.NewPeer(0);
    p.Send(kRequest);
    EXPECT_EQ(p.peer.received.size(), 2u);
}

} // namespace
} // namespace qvz::test
