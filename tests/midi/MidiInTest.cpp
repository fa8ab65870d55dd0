#include "midi/MidiIn.h"
#include "midi/InstrumentPortNames.h"
#include "midi/MidiCtrl.h"
#include "midi/virtual/VirtualMidi.h"
#include "testing/doubles/RecordingHost.h"
#include "tests/midi/MidiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace qvz {
namespace {

constexpr uint32_t kData = 33006;
constexpr uint32_t kError = 33007;
constexpr int kPort = CVirtualMidi::kInstrumentIn;
constexpr size_t kBuffers = CMidiIn::kInBufferCount;
const std::string kIn = kInPortName;

// The term i / 251 keeps the data from repeating every 256 bytes. With seed 1, byte 0 is 1 and
// byte 256 is 2, so a lost or repeated stretch of 256 bytes shows.
std::vector<uint8_t> Pattern(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>((i * 131 + i / 251 + seed) & 0xFF);
    }
    return bytes;
}

class MidiInTest : public ::testing::Test {
protected:
    void OpenInput() {
        ASSERT_TRUE(ctrl.OpenInByName(kIn, kData, kError));
        host.ClearPosts();
        midi.ClearCallLog();
    }
    // Whatever bytes a driver puts into the buffers (these are no MIDI stream), and the
    // input's own thread has given the buffers back.
    void Deliver(const std::vector<uint8_t>& bytes, uint32_t message = kMimLongData) {
        midi.DeliverRawNow(kPort, bytes.data(), bytes.size(), message);
        ASSERT_TRUE(midi.AwaitBuffersBack());
    }
    std::vector<uint8_t> Drain() {
        std::vector<uint8_t> bytes;
        for (int b = ctrl.ReadInByte(); b != -1; b = ctrl.ReadInByte()) {
            bytes.push_back(static_cast<uint8_t>(b));
        }
        return bytes;
    }

    test::ManualScheduler clock;
    RecordingHost host{clock.AdvanceOnSleep()};
    CVirtualMidi midi{clock};
    CMidiCtrl ctrl{midi, host};
};

TEST_F(MidiInTest, OpenQueuesTheBuffersBeforeStartingAndAnnouncesItself) {
    ASSERT_TRUE(ctrl.OpenInByName(kIn, kData, kError));
    using Op = VirtualOp;
    std::vector<Op> expected = {Op::InGetDevCaps, Op::InOpen};
    for (int i = 0; i < CMidiIn::kInBufferCount; ++i) {
        expected.insert(expected.end(), {Op::InPrepareHeader, Op::InAddBuffer});
    }
    expected.insert(expected.end(), {Op::InStart, Op::InGetDevCaps});
    EXPECT_EQ(midi.CallLog(), expected);
    EXPECT_EQ(midi.QueuedBuffers(kPort), kBuffers);
    // Open begins with a close of the object, which posts its notice too; then the open notice.
    EXPECT_EQ(host.Posted(), (std::vector<uint32_t>{kError, kError}));
    EXPECT_EQ(host.OtherPosts(), 0u);
}

TEST_F(MidiInTest, ReturnedBuffersReachTheRingAndAreGivenBack) {
    OpenInput();
    const auto first = Pattern(300, 1);
    const auto second = Pattern(7, 2);
    Deliver(first);
    Deliver(second);
    EXPECT_EQ(host.Posted(), (std::vector<uint32_t>{kData, kData}));
    EXPECT_EQ(midi.QueuedBuffers(kPort), kBuffers);

    auto expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Drain(), expected);
    EXPECT_EQ(ctrl.ReadInByte(), -1); // a second drain finds the ring empty
}

TEST_F(MidiInTest, BuffersWithoutBytesOrWithoutTheDoneFlag) {
    OpenInput();
    Deliver({}); // empty while open: given back, no notice
    EXPECT_EQ(midi.QueuedBuffers(kPort), kBuffers);
    EXPECT_EQ(midi.Calls(VirtualOp::InAddBuffer), 1u);

    midi.ReturnUndoneNow(kPort); // not done: left alone
    EXPECT_EQ(midi.QueuedBuffers(kPort), kBuffers - 1);
    EXPECT_EQ(midi.Calls(VirtualOp::InAddBuffer), 1u);
    EXPECT_TRUE(host.Posted().empty());
    EXPECT_EQ(ctrl.ReadInByte(), -1);
}

TEST_F(MidiInTest, ADriverOverstatingItsBytesIsReadOnlyToTheBufferEnd) {
    OpenInput();
    // A driver claiming far more than the buffer holds: only the buffer's own 131072 bytes are
    // read, which overruns the 131071-byte ring exactly once and leaves it empty.
    midi.ReturnOverstatedNow(kPort, Pattern(10, 3), 0xFFFFFFFFu);
    EXPECT_EQ(host.Posted(), (std::vector<uint32_t>{kError, kData}));
    EXPECT_EQ(ctrl.ReadInByte(), -1);

    // The ring goes on from there.
    host.ClearPosts();
    Deliver(Pattern(5, 4));
    EXPECT_EQ(Drain(), Pattern(5, 4));
    EXPECT_EQ(host.Posted(), (std::vector<uint32_t>{kData}));
}

TEST_F(MidiInTest, NoticesForErrorsAndShortMessages) {
    OpenInput();
    for (int i = 0; i < 1000; ++i) {
        midi.DeliverShortNow(kPort, kMimData, 0x403C90);
    }
    EXPECT_TRUE(host.Posted().empty());
    EXPECT_EQ(ctrl.ReadInByte(), -1);

    midi.DeliverShortNow(kPort, kMimError, 0x00F5);
    midi.DeliverShortNow(kPort, kMimMoreData, 0x403C90);
    EXPECT_EQ(host.Posted(), (std::vector<uint32_t>{kError, kError}));
    EXPECT_EQ(ctrl.ReadInByte(), -1);

    host.ClearPosts();
    Deliver({0xF0, 0x7D, 0x01}, kMimLongError); // bytes first, then the error
    EXPECT_EQ(host.Posted(), (std::vector<uint32_t>{kData, kError}));
    EXPECT_EQ(Drain(), (std::vector<uint8_t>{0xF0, 0x7D, 0x01}));
}

TEST_F(MidiInTest, TheRingHoldsOneByteLessThanItsSizeAndThenOverruns) {
    OpenInput();
    const auto full = Pattern(CInputRing::kSize - 1, 3);
    Deliver(full);
    EXPECT_EQ(host.Posted(), std::vector<uint32_t>{kData});

    host.ClearPosts();
    Deliver({0x55});
    EXPECT_EQ(host.Posted(), (std::vector<uint32_t>{kError, kData})); // overrun, then data
    EXPECT_EQ(ctrl.ReadInByte(), -1);

    Deliver({0x66, 0x67});
    EXPECT_EQ(Drain(), (std::vector<uint8_t>{0x66, 0x67}));
}

TEST_F(MidiInTest, BothIndicesWrapWithoutLosingOrder) {
    OpenInput();
    const auto first = Pattern(100000, 4);
    const auto second = Pattern(100000, 5);
    Deliver(first);
    EXPECT_EQ(Drain(), first);
    Deliver(second);            // the write index passes the end of the ring
    EXPECT_EQ(Drain(), second); // and so does the read index
    EXPECT_EQ(host.PostedCount(kError), 0u);
}

TEST_F(MidiInTest, CloseStopsResetsKeepsTheEmptyBuffersAndCloses) {
    OpenInput();
    ctrl.ClosePorts(CMidiCtrl::kPortIn);
    using Op = VirtualOp;
    std::vector<Op> expected = {Op::InGetDevCaps, Op::InStop, Op::InStop, Op::InStop, Op::InReset};
    expected.insert(expected.end(), kBuffers, Op::InUnprepareHeader);
    expected.push_back(Op::InClose);
    EXPECT_EQ(midi.CallLog(), expected); // the reset's buffers were not given back
    EXPECT_FALSE(midi.InPortOpen(kPort));
    EXPECT_EQ(host.Posted(), std::vector<uint32_t>{kError}); // the close notice
}

TEST_F(MidiInTest, CloseSkipsStopAndResetWhenTheDriverIsGone) {
    struct Case {
        const char* what;
        std::function<void(CVirtualMidi&)> arrange;
        std::vector<VirtualOp> expected;
        bool closed;
    };
    using Op = VirtualOp;
    const std::vector<Case> cases = {
        {"unplugged", [](CVirtualMidi& m) { m.Unplug(); }, {Op::InClose}, true},
        {"replugged: the name is back, stop answers no driver",
         [](CVirtualMidi& m) {
             m.Unplug();
             m.Replug();
         },
         {Op::InGetDevCaps, Op::InStop, Op::InClose},
         true},
        // The buffers stay queued, so the driver refuses the close.
        {"reset fails",
         [](CVirtualMidi& m) { m.FailNext(Op::InReset, kMmError); },
         {Op::InGetDevCaps, Op::InStop, Op::InStop, Op::InStop, Op::InReset, Op::InClose},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ManualScheduler caseClock;
        RecordingHost caseHost(caseClock.AdvanceOnSleep());
        CVirtualMidi caseMidi(caseClock);
        CMidiCtrl caseCtrl(caseMidi, caseHost);
        ASSERT_TRUE(caseCtrl.OpenInByName(kIn, kData, kError));
        c.arrange(caseMidi);
        caseMidi.ClearCallLog();
        caseHost.ClearPosts();

        caseCtrl.ClosePorts(CMidiCtrl::kPortIn);
        EXPECT_EQ(caseMidi.CallLog(), c.expected);
        EXPECT_EQ(caseHost.Posted().size(), c.closed ? 1u : 0u); // the close notice
    }
}

TEST_F(MidiInTest, OpenAndCloseWaitAtMostASecondForTheirNotices) {
    midi.SetOpenNotice(false);
    const uint32_t start = clock.NowMs();
    EXPECT_FALSE(ctrl.OpenInByName(kIn, kData, kError));
    // The wait sleeps 1 ms at a time and ends once more than 1000 ms have passed, which is first
    // true at 1001.
    EXPECT_EQ(clock.NowMs() - start, 1001u);
    EXPECT_TRUE(midi.InPortOpen(kPort)); // left open until the next close
    const auto sleeps = host.Sleeps();
    EXPECT_TRUE(std::all_of(sleeps.begin(), sleeps.end(), [](uint32_t ms) { return ms == 1; }));

    midi.SetOpenNotice(true);
    // The port was opened at the driver although its notice never came, so this close has
    // something real to release.
    ctrl.ClosePorts(CMidiCtrl::kPortIn);
    EXPECT_FALSE(midi.InPortOpen(kPort));
}

TEST(MidiInObjectTest, CloseWithoutAPortSucceedsAndPostsOnlyWithIds) {
    test::ManualScheduler clock;
    RecordingHost host(clock.AdvanceOnSleep());
    CVirtualMidi midi(clock);
    {
        const CMidiIn::Ptr never = CMidiIn::Create(midi, host);
        EXPECT_EQ(never->Close(), 1);
        uint32_t value = 0;
        EXPECT_FALSE(never->GetByte(value));
    }
    EXPECT_TRUE(host.Posted().empty()); // no ids, nothing to post

    const CMidiIn::Ptr in = CMidiIn::Create(midi, host);
    midi.FailNext(VirtualOp::InOpen, kMmBadDeviceId);
    EXPECT_EQ(in->Open(0, reinterpret_cast<uintptr_t>(in.get()), kData, kError), 0);
    host.ClearPosts();
    EXPECT_EQ(in->Close(), 1);
    EXPECT_EQ(host.Posted(), std::vector<uint32_t>{kError});
}

TEST(MidiInObjectTest, AFailedCloseKeepsThePortAndBlocksTheNextOpen) {
    struct Case {
        const char* what;
        std::function<void(CVirtualMidi&)> arrange;
    };
    const std::vector<Case> cases = {
        {"close fails", [](CVirtualMidi& m) { m.FailNext(VirtualOp::InClose, kMmError); }},
        {"no close notice", [](CVirtualMidi& m) { m.SetCloseNotice(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ManualScheduler clock;
        RecordingHost host(clock.AdvanceOnSleep());
        CVirtualMidi midi(clock);
        const CMidiIn::Ptr in = CMidiIn::Create(midi, host);
        const auto instance = reinterpret_cast<uintptr_t>(in.get());
        ASSERT_EQ(in->Open(0, instance, kData, kError), 1);
        c.arrange(midi);
        host.ClearPosts();

        EXPECT_EQ(in->Close(), 0);
        EXPECT_TRUE(host.Posted().empty()); // no close notice
        const size_t opens = midi.Calls(VirtualOp::InOpen);
        midi.FailNext(VirtualOp::InClose, kMmError);
        EXPECT_EQ(in->Open(0, instance, kData, kError), 0);
        EXPECT_EQ(midi.Calls(VirtualOp::InOpen), opens); // the platform was not asked

        midi.SetCloseNotice(true);
        if (midi.InPortOpen(0)) {
            EXPECT_EQ(in->Close(), 1);
        }
    }
}

// Ports whose input close notice comes late, when the test sends it: after the close has
// given up waiting for it.
class LateCloseNoticePorts : public CVirtualMidi {
public:
    explicit LateCloseNoticePorts(IDeliveryScheduler& scheduler) : CVirtualMidi(scheduler) {
        SetCloseNotice(false);
    }
    MmResult InOpen(MidiInHandle* handle, uint32_t deviceId, MidiInProc callback,
                    uintptr_t instance) override {
        const MmResult result = CVirtualMidi::InOpen(handle, deviceId, callback, instance);
        m_handle = *handle;
        m_callback = callback;
        m_instance = instance;
        return result;
    }
    void SendCloseNotice() { m_callback(m_handle, kMimClose, m_instance, 0, 0); }

private:
    MidiInHandle m_handle = nullptr;
    MidiInProc m_callback = nullptr;
    uintptr_t m_instance = 0;
};

// An input whose port cannot be closed is let go by its owner, and the window services go
// too; then the driver calls back. The object, its buffers and nothing else may be reached
// (ASan shows a miss), and nothing is posted.
TEST(MidiInLifetimeTest, AnInputThatCannotBeClosedOutlivesItsOwnerForTheDriver) {
    struct Case {
        const char* what;
        std::function<void(LateCloseNoticePorts&)> arrange;
        std::function<void(LateCloseNoticePorts&)> late;
    };
    const std::vector<Case> cases = {
        // Stop says the driver is gone, so no reset takes the buffers back and the close is
        // refused while they are queued; the driver then fills one.
        {"close refused, then a buffer filled",
         [](LateCloseNoticePorts& m) {
             m.SetCloseNotice(true);
             m.FailNext(VirtualOp::InStop, kMmNoDriver, -1);
         },
         [](LateCloseNoticePorts& m) {
             const uint8_t bytes[] = {0xF0, 0x7D, 0xF7};
             EXPECT_TRUE(m.DeliverNow(kPort, bytes, sizeof bytes));
         }},
        {"close notice after the wait", [](LateCloseNoticePorts&) {},
         [](LateCloseNoticePorts& m) { m.SendCloseNotice(); }},
    };
    for (const Case& c : cases) {
        for (const bool byController : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (byController ? ", controller" : ", alone"));
            test::ManualScheduler clock;
            LateCloseNoticePorts midi(clock);
            auto host = std::make_unique<RecordingHost>(clock.AdvanceOnSleep());
            if (byController) {
                auto ctrl = std::make_unique<CMidiCtrl>(midi, *host);
                ASSERT_TRUE(ctrl->OpenInByName(kIn, kData, kError));
                c.arrange(midi);
                ctrl.reset();
            } else {
                CMidiIn::Ptr in = CMidiIn::Create(midi, *host);
                ASSERT_EQ(in->Open(0, reinterpret_cast<uintptr_t>(in.get()), kData, kError), 1);
                c.arrange(midi);
                in.reset();
            }
            EXPECT_EQ(host->Posted(), std::vector<uint32_t>(2, kError)); // no close notice
            host.reset();

            c.late(midi);
            EXPECT_EQ(midi.LostDeliveries(), 0u);
        }
    }
}

// A driver whose close notice comes after midiInClose has returned: waited for when it comes
// within the close's wait; otherwise the old object stays alive to receive it, and the next
// open by name still works.
TEST(MidiInLateCloseTest, ALateCloseNoticeIsWaitedForOrFindsTheObjectAlive) {
    struct Case {
        uint32_t noticeMs;
        bool closed;
    };
    for (const Case& c : {Case{300, true}, Case{1500, false}}) {
        SCOPED_TRACE(c.noticeMs);
        test::ManualScheduler clock;
        RecordingHost host(clock.AdvanceOnSleep());
        CVirtualMidi midi(clock);
        midi.SetCloseNoticeDelayMs(c.noticeMs);
        CMidiCtrl ctrl(midi, host);
        ASSERT_TRUE(ctrl.OpenInByName(kIn, kData, kError));
        host.ClearPosts();
        ctrl.ClosePorts(CMidiCtrl::kPortIn);
        EXPECT_EQ(host.PostedCount(kError), c.closed ? 1u : 0u) << "the close notice of CMidiIn";
        EXPECT_FALSE(midi.InPortOpen(kPort));
        ASSERT_TRUE(ctrl.OpenInByName(kIn, kData, kError));
        clock.Advance(2000); // a late notice now reaches the old object (ASan shows it)
        const uint8_t reply[] = {0xF0, 0x7D, 0x01, 0xF7};
        host.ClearPosts();
        midi.DeliverNow(kPort, reply, sizeof reply);
        EXPECT_EQ(host.Posted(), std::vector<uint32_t>{kData});
        EXPECT_EQ(ctrl.ReadInByte(), 0xF0) << "the new object receives";
    }
}

} // namespace
} // namespace qvz
