/*
 * Drives CMidiCtrl through opening, closing, sending and reading, and checks what reaches the
 * platform and the host. A test adds virtual ports, injects a failure where it needs one, calls
 * the controller, then reads back the virtual ports' state and call log and the host's sleeps,
 * boxes and posts. One manual clock is shared by ports and host, so a pause in the controller
 * moves the ports' time forward without real waiting. Much of the checking is about who holds a
 * port after something failed, since that decides whether the next open can succeed.
 */
#include "midi/MidiCtrl.h"
#include "midi/InstrumentPortNames.h"
#include "midi/MmResultText.h"
#include "midi/virtual/VirtualMidi.h"
#include "testing/doubles/RecordingHost.h"
#include "tests/midi/MidiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace qvz {
namespace {

// Ids handed to the input when it opens, which it posts to the host: kData when bytes have
// arrived, kError for errors and also for the open and close notices.
constexpr uint32_t kData = 33006;
constexpr uint32_t kError = 33007;
const std::string kIn = kInPortName;
const std::string kOut = kOutPortName;

// Declaration order matters here: the host and the ports are both built from the clock, so it must
// come first. A test makes its controllers as locals, so they are destroyed while the ports and
// the host still exist.
class MidiCtrlTest : public ::testing::Test {
protected:
    // Cuts the call log down to the wanted operations, keeping their order and any repeats, so a
    // test can check the order of two calls without fixing all the calls between them.
    std::vector<VirtualOp> Only(std::initializer_list<VirtualOp> wanted) {
        std::vector<VirtualOp> kept;
        for (VirtualOp op : midi.CallLog()) {
            if (std::find(wanted.begin(), wanted.end(), op) != wanted.end()) {
                kept.push_back(op);
            }
        }
        return kept;
    }

    test::ManualScheduler clock;
    RecordingHost host{clock.AdvanceOnSleep()};
    // Starts without ports, so the device indices a test expects follow from its own AddInPort and
    // AddOutPort calls alone.
    CVirtualMidi midi{clock, StartPorts::None};
};

// The same name is added twice on purpose, after names that only resemble it, such as one with a
// trailing space. Both the exact match and the choice of the first of two equals show in the
// index.
TEST_F(MidiCtrlTest, OpensOnlyTheFirstPortWhoseNameMatchesExactly) {
    midi.AddInPort("norvak usb in 0-1");
    midi.AddInPort(kIn + " ");
    midi.AddInPort(kIn);
    midi.AddInPort(kIn);
    midi.AddOutPort("NORVAK USB OUT 0-1 2");
    midi.AddOutPort(kOut);
    midi.AddOutPort(kOut);

    CMidiCtrl ctrl(midi, host);
    EXPECT_TRUE(ctrl.OpenInByName(kIn, kData, kError));
    EXPECT_TRUE(ctrl.OpenOutByName(kOut));
    // Device indices count from 0 within one direction, while the virtual port numbers of added
    // ports count from 1. The third input added is therefore index 2 and port 3, and the second
    // output is index 1 and port 2.
    EXPECT_EQ(ctrl.GetInDeviceId(), 2);
    EXPECT_EQ(ctrl.GetOutDeviceId(), 1);
    EXPECT_TRUE(midi.InPortOpen(3));
    EXPECT_TRUE(midi.OutPortOpen(2));
}

TEST_F(MidiCtrlTest, AFailingFirstMatchIsNotFollowedByTheSecond) {
    midi.AddInPort(kIn);
    midi.AddInPort(kIn);
    midi.AddOutPort(kOut);
    midi.AddOutPort(kOut);
    midi.FailNext(VirtualOp::InOpen, kMmNoDriver);
    midi.FailNext(VirtualOp::OutOpen, kMmNoDriver);

    CMidiCtrl ctrl(midi, host);
    EXPECT_FALSE(ctrl.OpenInByName(kIn, kData, kError));
    EXPECT_FALSE(ctrl.OpenOutByName(kOut));
    EXPECT_EQ(ctrl.GetInDeviceId(), -1);
    EXPECT_EQ(ctrl.GetOutDeviceId(), -1);
    // A count of one shows that the search ended at the first match, although a second port of
    // that name was there. The failure is kMmNoDriver, which brings up no message box, unlike a
    // port that is already allocated.
    EXPECT_EQ(midi.Calls(VirtualOp::InOpen), 1u);
    EXPECT_EQ(midi.Calls(VirtualOp::OutOpen), 1u);
    EXPECT_TRUE(host.Boxes().empty());
}

TEST_F(MidiCtrlTest, NoDeviceAtAllFailsBothOpens) {
    CMidiCtrl ctrl(midi, host);
    EXPECT_FALSE(ctrl.OpenInByName(kIn, kData, kError));
    EXPECT_FALSE(ctrl.OpenOutByName(kOut));
    EXPECT_EQ(ctrl.GetInDeviceId(), -1);
    EXPECT_EQ(ctrl.GetOutDeviceId(), -1);
    // Without a port, reading gives -1, the same answer as an empty ring, and a send returns 0
    // before any platform call is made.
    EXPECT_EQ(ctrl.ReadInByte(), -1);
    const uint8_t request[] = {0xF0, 0x7D, 0xF7};
    EXPECT_EQ(ctrl.SendSysEx(request, 3), 0);
    EXPECT_EQ(midi.Calls(VirtualOp::OutLongMsg), 0u);
    // The objects made by the constructor were never opened: they have no ids to post.
    EXPECT_TRUE(host.Posted().empty());
}

TEST_F(MidiCtrlTest, IndicesStayAfterCloseAndAFailedOpenStillClosesTheOldPort) {
    midi.AddInPort(kIn);
    midi.AddOutPort(kOut);
    CMidiCtrl ctrl(midi, host);
    ASSERT_TRUE(ctrl.OpenInByName(kIn, kData, kError));
    ASSERT_TRUE(ctrl.OpenOutByName(kOut));

    ctrl.ClosePorts(CMidiCtrl::kPortIn | CMidiCtrl::kPortOut);
    EXPECT_FALSE(midi.InPortOpen(1));
    EXPECT_FALSE(midi.OutPortOpen(1));
    // Closing leaves the index as it was, so an index of 0 or more does not mean that the port is
    // open.
    EXPECT_EQ(ctrl.GetInDeviceId(), 0);
    EXPECT_EQ(ctrl.GetOutDeviceId(), 0);

    ASSERT_TRUE(ctrl.OpenInByName(kIn, kData, kError));
    ASSERT_TRUE(ctrl.OpenOutByName(kOut));
    // A name that matches nothing still costs the old port: it is closed, and the index becomes
    // -1.
    EXPECT_FALSE(ctrl.OpenInByName("NORVAK USB IN 0-2", kData, kError));
    EXPECT_FALSE(ctrl.OpenOutByName("NORVAK USB OUT 0-2"));
    EXPECT_FALSE(midi.InPortOpen(1));
    EXPECT_FALSE(midi.OutPortOpen(1));
    EXPECT_EQ(ctrl.GetInDeviceId(), -1);
    EXPECT_EQ(ctrl.GetOutDeviceId(), -1);
}

TEST_F(MidiCtrlTest, ClosePortsClosesInputThenOutputWithAPauseAfterEach) {
    midi.AddInPort(kIn);
    midi.AddOutPort(kOut);
    CMidiCtrl ctrl(midi, host);
    ASSERT_TRUE(ctrl.OpenInByName(kIn, kData, kError));
    ASSERT_TRUE(ctrl.OpenOutByName(kOut));
    // The opens above have logged calls and perhaps sleeps of their own; both records must start
    // empty for the exact comparisons below.
    midi.ClearCallLog();
    host.ClearSleeps();

    ctrl.ClosePorts(0);
    // 0xFC has its two lowest bits clear and the rest set, so it selects neither port. No call and
    // no pause may follow.
    ctrl.ClosePorts(0xFC); // other bits are ignored
    EXPECT_TRUE(midi.CallLog().empty());
    EXPECT_TRUE(host.Sleeps().empty());

    ctrl.ClosePorts(CMidiCtrl::kPortIn | CMidiCtrl::kPortOut);
    EXPECT_EQ(Only({VirtualOp::InClose, VirtualOp::OutClose}),
              (std::vector<VirtualOp>{VirtualOp::InClose, VirtualOp::OutClose}));
    // Three stop pauses inside the input close, then one pause after each close.
    EXPECT_EQ(host.Sleeps(), (std::vector<uint32_t>{100, 100, 100, 100, 100}));
}

TEST_F(MidiCtrlTest, APortHeldElsewhereShowsTheAllocatedMessage) {
    midi.AddInPort(kIn);
    CMidiCtrl first(midi, host);
    ASSERT_TRUE(first.OpenInByName(kIn, kData, kError));

    // Both controllers use the same virtual ports, so the first one's open input is what stands in
    // the second one's way.
    CMidiCtrl second(midi, host);
    EXPECT_FALSE(second.OpenInByName(kIn, kData, kError));
    EXPECT_EQ(second.GetInDeviceId(), -1);
    const auto boxes = host.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "already allocated MIDI Port");
    EXPECT_EQ(boxes[0].icon, BoxIcon::Exclamation);
    EXPECT_EQ(boxes[0].buttons, BoxButtons::Ok);
}

TEST_F(MidiCtrlTest, AnInputThatCannotBeClosedIsKeptAliveForItsDriver) {
    midi.AddInPort(kIn);
    CMidiCtrl ctrl(midi, host);
    ASSERT_TRUE(ctrl.OpenInByName(kIn, kData, kError));
    // Stop says the driver is gone, so no reset takes the buffers back, and the close is
    // refused because they are still queued: the old object cannot close its port.
    midi.FailNext(VirtualOp::InStop, kMmNoDriver, -1);
    // Opening again first tries to close the old object. That close is refused, so the port stays
    // held and the new open fails with the one message box.
    EXPECT_FALSE(ctrl.OpenInByName(kIn, kData, kError));
    EXPECT_EQ(host.Boxes().size(), 1u);
    EXPECT_TRUE(midi.InPortOpen(1));

    // The driver still fills the old object's buffer and calls back into it: both must still
    // be there (ASan shows it). Kept without an owner, the object announces nothing.
    const uint8_t bytes[] = {0xF0, 0x01, 0xF7};
    host.ClearPosts();
    EXPECT_TRUE(midi.DeliverNow(1, bytes, sizeof bytes));
    EXPECT_TRUE(host.Posted().empty());
    EXPECT_EQ(ctrl.ReadInByte(), -1); // the new object received nothing
}

// A failure part-way through an open leaves the port to the next close or reconnect, which
// releases it; the reconnect then opens it again.
struct OpenFailureCase {
    VirtualOp op;
    MmResult result;
    // The expected text in the report. Its fifth letter also tells the loop which direction to
    // open.
    const char* call;
};

// Each failed step of an open names its call and result, for the install log; every device of
// the direction is listed, the ones after the name included.
TEST_F(MidiCtrlTest, AFailedOpenReportsTheCallThatFailedAndThePortsPresent) {
    // The wanted input lies between two others, so a list that ended at the match would lack "last
    // in".
    midi.AddInPort("other in");
    midi.AddInPort(kIn);
    midi.AddInPort("last in");
    midi.AddOutPort(kOut);
    const std::vector<OpenFailureCase> cases = {
        {VirtualOp::InOpen, kMmAllocated, "midiInOpen"},
        {VirtualOp::InPrepareHeader, kMmNoMem, "midiInPrepareHeader"},
        {VirtualOp::InAddBuffer, kMmInvalParam, "midiInAddBuffer"},
        {VirtualOp::InStart, kMmError, "midiInStart"},
        {VirtualOp::OutOpen, kMmAllocated, "midiOutOpen"},
        {VirtualOp::OutPrepareHeader, kMmNoMem, "midiOutPrepareHeader"},
    };
    for (const OpenFailureCase& c : cases) {
        SCOPED_TRACE(c.call);
        midi.ClearFailures();
        midi.FailNext(c.op, c.result);
        // A new controller for each case, destroyed at the end of the pass. The next case relies
        // on the port being free again: if it were still held, the open would fail at midiInOpen
        // instead of at the step under test.
        CMidiCtrl ctrl(midi, host);
        // Index 4 is the letter after "midi": 'I' in "midiInStart", 'O' in "midiOutOpen".
        const bool input = c.call[4] == 'I';
        const bool opened =
            input ? ctrl.OpenInByName(kIn, kData, kError) : ctrl.OpenOutByName(kOut);
        EXPECT_FALSE(opened);
        const PortOpenReport& report = input ? ctrl.InOpenReport() : ctrl.OutOpenReport();
        EXPECT_TRUE(report.named);
        EXPECT_FALSE(report.Opened());
        ASSERT_NE(report.failure.call, nullptr);
        EXPECT_STREQ(report.failure.call, c.call);
        EXPECT_EQ(report.failure.result, c.result);
        EXPECT_EQ(report.errorText, MmResultText(c.result));
        const std::vector<std::string> present =
            input ? std::vector<std::string>{"other in", kIn, "last in"}
                  : std::vector<std::string>{kOut};
        EXPECT_EQ(report.present, present);
    }
    CMidiCtrl ctrl(midi, host);
    midi.ClearFailures();
    EXPECT_TRUE(ctrl.OpenInByName(kIn, kData, kError));
    EXPECT_TRUE(ctrl.InOpenReport().Opened());
    // A name that is not present is told apart from a port that refused: named is false and there
    // is no failed call to report.
    EXPECT_FALSE(ctrl.OpenOutByName("missing"));
    EXPECT_FALSE(ctrl.OutOpenReport().named);
    EXPECT_EQ(ctrl.OutOpenReport().failure.call, nullptr);
}

// What a send met: the port's own result, or no port at all.
TEST_F(MidiCtrlTest, TheLastSendSaysWhetherThePortTookTheMessage) {
    midi.AddOutPort(kOut);
    const uint8_t request[] = {0xF0, 0x7D, 0xF7};
    CMidiCtrl ctrl(midi, host);
    ctrl.SendSysEx(request, 3);
    EXPECT_EQ(ctrl.LastSendResult(), kMmInvalHandle);
    ASSERT_TRUE(ctrl.OpenOutByName(kOut));
    ctrl.SendSysEx(request, 3);
    EXPECT_EQ(ctrl.LastSendResult(), kMmNoError);
    // The result belongs to the latest send only, so this failure replaces the kMmNoError of the
    // send before.
    midi.FailNext(VirtualOp::OutLongMsg, kMmNoDriver);
    ctrl.SendSysEx(request, 3);
    EXPECT_EQ(ctrl.LastSendResult(), kMmNoDriver);
}

TEST(MidiCtrlFailedOpenTest, TheNextCloseOrReconnectReleasesThePort) {
    struct Case {
        const char* what;
        bool input;
        std::function<void(CVirtualMidi&)> arrange;
    };
    using Op = VirtualOp;
    // The last two arguments of FailNext are how many calls fail and how many pass first: 1, 1
    // fails the second call, 1, 2 the third, and 1, kInBufferCount - 1 the last buffer of an open.
    const std::vector<Case> cases = {
        {"input start", true, [](CVirtualMidi& m) { m.FailNext(Op::InStart, kMmError); }},
        {"first buffer added", true,
         [](CVirtualMidi& m) { m.FailNext(Op::InAddBuffer, kMmNoMem); }},
        {"second buffer added", true,
         [](CVirtualMidi& m) { m.FailNext(Op::InAddBuffer, kMmNoMem, 1, 1); }},
        {"third buffer added", true,
         [](CVirtualMidi& m) { m.FailNext(Op::InAddBuffer, kMmNoMem, 1, 2); }},
        {"last buffer added", true,
         [](CVirtualMidi& m) {
             m.FailNext(Op::InAddBuffer, kMmNoMem, 1, CMidiIn::kInBufferCount - 1);
         }},
        {"second header prepared", true,
         [](CVirtualMidi& m) { m.FailNext(Op::InPrepareHeader, kMmNoMem, 1, 1); }},
        // The first query is the controller's search by name, the second the open's own.
        {"capabilities query", true,
         [](CVirtualMidi& m) { m.FailNext(Op::InGetDevCaps, kMmError, 1, 1); }},
        {"open notice missing", true, [](CVirtualMidi& m) { m.SetOpenNotice(false); }},
        {"output header prepared", false,
         [](CVirtualMidi& m) { m.FailNext(Op::OutPrepareHeader, kMmNoMem); }},
    };
    for (const Case& c : cases) {
        // Each failure is recovered from in two ways: by an explicit close before the new open, or
        // by the new open alone, which must then release the held port itself.
        for (const bool closeFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (closeFirst ? ", closed" : ", reconnected"));
            // Everything is built anew for each pass, so no held port or leftover failure carries
            // over. These ports come with the virtual device, hence number 0 below.
            test::ManualScheduler clock;
            RecordingHost host(clock.AdvanceOnSleep());
            CVirtualMidi midi(clock);
            CMidiCtrl ctrl(midi, host);
            auto open = [&] {
                return c.input ? ctrl.OpenInByName(kIn, kData, kError) : ctrl.OpenOutByName(kOut);
            };
            auto portOpen = [&] { return c.input ? midi.InPortOpen(0) : midi.OutPortOpen(0); };
            c.arrange(midi);
            EXPECT_FALSE(open());
            EXPECT_TRUE(portOpen()) << "held until the next close";
            // The cause is removed before recovering. Without the open notice switched on again,
            // the second open of that case would fail like the first.
            midi.ClearFailures();
            midi.SetOpenNotice(true);
            if (closeFirst) {
                ctrl.ClosePorts(c.input ? CMidiCtrl::kPortIn : CMidiCtrl::kPortOut);
                EXPECT_FALSE(portOpen());
            }

            EXPECT_TRUE(open());
            EXPECT_TRUE(host.Boxes().empty()) << "no \"already allocated MIDI Port\"";
            if (c.input) {
                // The full count, whatever the failed open had already queued: buffers from that
                // attempt are neither left over nor lacking.
                EXPECT_EQ(midi.QueuedBuffers(0), size_t{CMidiIn::kInBufferCount});
            }
        }
    }
}

} // namespace
} // namespace qvz
