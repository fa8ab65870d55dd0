/*
 * Runs whole installs against a simulated instrument, with a fault string that spoils chosen
 * requests or a script that is itself wrong, and checks how the run ends. A test writes the data
 * file, calls RunInstall and then reads back the recorded requests, boxes and window events and
 * what the instrument holds. The endings differ: a refused status closes the window, while a
 * time-out, a fourth resend or a script error leaves it open. A fault names a request kind, which
 * occurrence of it, and the effect, so packet#2:resend=3 has the second packet asked for three
 * times more.
 */
#include "InstallFixture.h"

#include <algorithm>

namespace qvz::test {
namespace {

// A script that meets every request kind: mode, baud, device, a transfer, an area check.
const std::vector<std::string> kEveryRequest = {"KEYWORD,QVZ",           "SET_UPDATE_MODE_ON",
                                                "UP_BAUDRATE",           "SET_UPDATE_DEVICE,1,MAIN",
                                                "OPEN_DATA_FILE,0,main", "UPDATE_DEVICE,0,1000,0",
                                                "AREA_CHECK,0,0,0,100",  "RESET_BAUDRATE",
                                                "SET_UPDATE_MODE_OFF"};

// Supplies the script and data for the resend, status, time-out and reconnect tests. The script
// and line-end tests derive from InstallTest directly, as they write data files of their own.
class FailureInstallTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        WriteDataFile(kEveryRequest, {{"main", main}});
    }
    // UPDATE_DEVICE,0,1000,0 cuts these 0x2000 bytes into two blocks of 0x1000. Faults such as
    // header#2, sum#2 and packet#3 need that second block to exist; with less data they would hit
    // nothing.
    const std::vector<uint8_t> main = Pattern(0x2000, 9);
};

TEST_F(FailureInstallTest, APacketAskedForThreeTimesMoreIsSentIdenticallyAndAccepted) {
    ASSERT_EQ(RunInstall("packet#2:resend=3").outcome, RigOutcome::Completed);
    const std::vector<Sent> packets = Sends(RequestKind::Packet);
    // Two blocks of 4096 bytes, two packets each; the second packet goes out four times.
    ASSERT_EQ(packets.size(), 4u + 3);
    // Index 0 is the first packet, 1 the original of the second, 2 to 4 its repeats, and 5 and 6
    // the packets of the second block.
    for (int repeat = 1; repeat <= 3; ++repeat) {
        EXPECT_EQ(packets[1 + repeat].bytes, packets[1].bytes);
    }
    // Guards against the run being stuck on the same packet: after the repeats the next one has to
    // carry new data.
    EXPECT_NE(packets[5].bytes, packets[1].bytes);
    // The block sum covers each byte once: the instrument accepted both blocks.
    EXPECT_EQ(Instrument().Read(1, 0, main.size()), main);
    // Progress counts packets accepted, not packets sent: seven go out, yet the data bar moves
    // four times. Moving it on a repeat would carry it past its end.
    int deltas = 0;
    for (const SimEvent* e : BarOps(kIdDataBar)) {
        deltas += e->op == BarOp::Delta ? 1 : 0;
    }
    EXPECT_EQ(deltas, 4);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kCompletedBox});
}

// The run stops: no Write block, but the baud rate the script raised goes back to normal.
TEST_F(FailureInstallTest, APacketAskedForAFourthTimeStopsTheRun) {
    ASSERT_EQ(RunInstall("packet#2:resend=4").outcome, RigOutcome::Ended);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Communication error!"});
    EXPECT_EQ(LastBox()->icon, BoxIcon::Exclamation);
    // The first packet goes once, the second once and then three more times. The fourth request
    // for it is answered by the box, not by a fifth send.
    EXPECT_EQ(Sends(RequestKind::Packet).size(), 1u + 4);
    EXPECT_EQ(Instrument().RequestCount(RequestKind::Write), 0u);
    // The argument says whether the baud rate was still raised when the run stopped, here by
    // UP_BAUDRATE with no reset reached yet.
    ExpectStoppedOpen(true);
    EXPECT_EQ(Instrument().RequestCount(RequestKind::BaudReset), 1u);
}

// One reply with a spoiled status, and whether the run is expected to get past it.
struct StatusCase {
    const char* fault;
    bool completes; // the update mode replies succeed whatever their status
};

class FailureStatusTest : public FailureInstallTest,
                          public ::testing::WithParamInterface<StatusCase> {};

TEST_P(FailureStatusTest, ShowsTheStopBoxAndClosesTheWindow) {
    const StatusCase& c = GetParam();
    const RigResult result = RunInstall(c.fault);
    // The mode replies matter by their arrival alone, so these runs end as normal ones and the
    // checks for the stop box below do not apply.
    if (c.completes) {
        EXPECT_EQ(result.outcome, RigOutcome::Completed);
        return;
    }
    EXPECT_EQ(result.outcome, RigOutcome::Ended);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kErrorBox});
    EXPECT_EQ(LastBox()->icon, BoxIcon::Stop);
    // Unlike a time-out or a communication error, this ending sends no baud rate reset, even where
    // the script had raised the rate.
    EXPECT_EQ(SendsAfter(LastBox()->t), 0u);
    // No close attempt is scheduled here, so this reason shows the window closing without the
    // person. The endings that leave it open finish as Idle instead.
    EXPECT_EQ(Of(SimEventKind::End).back()->reason, EndReason::Closed);
}

// The number after # picks the occurrence: packet#3 is the first packet of the second block, and
// sum#2 is that block's sum. Statuses 02 and 03 are refused just as 00 is.
INSTANTIATE_TEST_SUITE_P(Replies, FailureStatusTest,
                         ::testing::Values(StatusCase{"baud-up#1:status=00", false},
                                           StatusCase{"device#1:status=00", false},
                                           StatusCase{"header#2:status=00", false},
                                           StatusCase{"packet#3:status=03", false},
                                           StatusCase{"write#1:status=02", false},
                                           StatusCase{"sum#2:status=00", false},
                                           StatusCase{"baud-reset#1:status=00", false},
                                           StatusCase{"mode-on#1:status=00", true},
                                           StatusCase{"mode-off#1:status=00", true}),
                         [](const auto& info) {
                             // Test names may hold letters, digits and underscores alone, so
                             // "baud-up#1:status=00" becomes "baud_up_1_status_00". Two faults
                             // that differ in punctuation alone would clash.
                             std::string name = info.param.fault;
                             for (char& ch : name) {
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

// The budget is counted in timer ticks of 500 ms: 10 ticks are 5 s, 30 are 15 s and 240 are 2
// minutes.
struct TimeOutCase {
    RequestKind kind;
    const char* fault;
    int budgetTicks;
};

class TimeOutTest : public FailureInstallTest, public ::testing::WithParamInterface<TimeOutCase> {};

// The first request of the kind goes unanswered: "Time Out." exactly its budget later, then
// the baud rate reset and the Close button; the window stays open.
TEST_P(TimeOutTest, ShowsTimeOutWhenTheBudgetRunsOut) {
    const TimeOutCase& c = GetParam();
    ASSERT_EQ(RunInstall(c.fault).outcome, RigOutcome::Ended);
    const std::vector<Sent> requests = Sends(c.kind);
    // Stops the test here if the request never went out, since front() below needs an element.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Time Out."});
    const SimEvent* box = LastBox();
    EXPECT_EQ(box->icon, BoxIcon::Exclamation);
    // Measured from the first send, so the repeats of the Model request must not restart its
    // budget.
    EXPECT_EQ(box->t - requests.front().t, static_cast<uint64_t>(c.budgetTicks) * 500);
    // Until the box, the Model request goes again on every tick; every other one goes once.
    const auto untilBox = std::count_if(requests.begin(), requests.end(),
                                        [&](const Sent& s) { return s.t <= box->t; });
    // The Model count is the first send plus one on each of 30 ticks. The last of these falls at
    // the same moment as the box, which is why the comparison above includes equal times.
    EXPECT_EQ(untilBox, c.kind == RequestKind::Model ? 31 : 1);

    std::vector<RequestKind> after;
    for (const Sent& s : Sends()) {
        // Strictly later, so that a Model request sent at the box's own moment is not taken for
        // one sent after it.
        if (s.t > box->t) {
            after.push_back(s.kind);
        }
    }
    // The reset is expected whichever request timed out: also for Model and ModeOn, which fail
    // before UP_BAUDRATE has run, and for BaudReset, whose dropped first request is then followed
    // by a second.
    EXPECT_EQ(after, std::vector<RequestKind>{RequestKind::BaudReset});
    ExpectBarsReset(box->t);
    const auto close = Of(SimEventKind::CloseButton);
    ASSERT_FALSE(close.empty());
    // The last change of the button decides, as it may have been switched earlier in the run.
    EXPECT_TRUE(close.back()->enabled);
    EXPECT_GT(close.back()->t, box->t);
    EXPECT_EQ(Of(SimEventKind::End).back()->reason, EndReason::Idle);
}

// Model needs #* because it is sent again on each tick: dropping the first alone would let the
// next be answered. The other kinds go out once before the box, so #1 is enough.
INSTANTIATE_TEST_SUITE_P(
    Waits, TimeOutTest,
    ::testing::Values(TimeOutCase{RequestKind::Model, "model#*:drop", 30},
                      TimeOutCase{RequestKind::ModeOn, "mode-on#1:drop", 30},
                      TimeOutCase{RequestKind::BaudUp, "baud-up#1:drop", 10},
                      TimeOutCase{RequestKind::Device, "device#1:drop", 10},
                      TimeOutCase{RequestKind::Header, "header#1:drop", 10},
                      TimeOutCase{RequestKind::Packet, "packet#1:drop", 240},
                      TimeOutCase{RequestKind::Write, "write#1:drop", 240},
                      TimeOutCase{RequestKind::Sum, "sum#1:drop", 240},
                      TimeOutCase{RequestKind::Area, "area#1:drop", 240},
                      TimeOutCase{RequestKind::BaudReset, "baud-reset#1:drop", 10},
                      TimeOutCase{RequestKind::ModeOff, "mode-off#1:drop", 10}),
    [](const auto& info) {
        std::string name = info.param.fault;
        for (char& ch : name) {
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

// Dropping the first request keeps the run waiting when the unplug comes 50 ms later. The faults
// name mode-on#1, so the repeated request gets its reply and the script carries on from there.
TEST_F(FailureInstallTest, ADeviceChangeDuringUpdateModeOnReconnectsAndCompletes) {
    ASSERT_EQ(RunInstall("mode-on#1:drop,mode-on#1:unplug=50,mode-on#1:replug=3000").outcome,
              RigOutcome::Completed);
    const std::vector<Sent> modeOn = Sends(RequestKind::ModeOn);
    ASSERT_EQ(modeOn.size(), 2u);
    EXPECT_EQ(modeOn[1].bytes, modeOn[0].bytes);
    // 10 s after the change; 100 ms after closing each port, 1 s with both closed, 500 ms
    // before the request.
    EXPECT_EQ(modeOn[1].t - modeOn[0].t, 50u + 10000 + 100 + 100 + 1000 + 500);
    const std::vector<std::string> statuses = Statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Check MIDI Connection."),
              statuses.end());
    EXPECT_EQ(Instrument().Read(1, 0, main.size()), main);
    // One box in the whole run: the lost connection shows as a status text and not as a message to
    // answer.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kCompletedBox});
}

struct ScriptErrorCase {
    const char* what;
    std::vector<std::string> lines;
    // True if the rate is still raised at the faulty line. The default lets the cases that do not
    // touch the rate leave it out.
    bool baudRaised = false;
};

class ScriptErrorInstallTest : public InstallTest,
                               public ::testing::WithParamInterface<ScriptErrorCase> {};

// The box, then nothing more of the script goes to the instrument; the window stays open with
// Close enabled until the person closes it.
TEST_P(ScriptErrorInstallTest, StopsAtTheLine) {
    WriteDataFile(GetParam().lines, {{"main", Pattern(0x100, 4)}});
    ASSERT_EQ(RunInstall().outcome, RigOutcome::Ended);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Script Error."});
    // Most of these scripts have SET_UPDATE_MODE_OFF after the faulty line; it must not be
    // reached.
    EXPECT_EQ(Instrument().RequestCount(RequestKind::ModeOff), 0u);
    ExpectStoppedOpen(GetParam().baudRaised);
}

// Script numbers are hexadecimal: OPEN_DATA_FILE,32 asks for slot 50. UPDATE_BLOCK,0,10,0,100
// starts at offset 256 of an entry of 256 bytes, so nothing is left to send. The last case raises
// the rate but resets it before its error, so its baudRaised stays false.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptErrorInstallTest,
    ::testing::Values(
        ScriptErrorCase{"device_as_last_line", {"SET_UPDATE_MODE_ON", "SET_UPDATE_DEVICE,1"}},
        ScriptErrorCase{"slot_50",
                        {"SET_UPDATE_MODE_ON", "OPEN_DATA_FILE,32,main", "SET_UPDATE_MODE_OFF"}},
        ScriptErrorCase{"block_size_0",
                        {"SET_UPDATE_MODE_ON", "OPEN_DATA_FILE,0,main", "UPDATE_DEVICE,0,0,0",
                         "SET_UPDATE_MODE_OFF"}},
        ScriptErrorCase{"area_past_slot_0",
                        {"SET_UPDATE_MODE_ON", "OPEN_DATA_FILE,0,main", "UPDATE_AREA,0,100,0,1,100",
                         "SET_UPDATE_MODE_OFF"}},
        ScriptErrorCase{"at_the_raised_baud_rate",
                        {"SET_UPDATE_MODE_ON", "UP_BAUDRATE", "OPEN_DATA_FILE,0,main",
                         "UPDATE_BLOCK,0,10,0,100", "SET_UPDATE_MODE_OFF"},
                        true},
        ScriptErrorCase{
            "after_the_baud_rate_was_reset",
            {"SET_UPDATE_MODE_ON", "UP_BAUDRATE", "RESET_BAUDRATE", "OPEN_DATA_FILE,32,main"}}),
    [](const auto& info) { return std::string(info.param.what); });

struct LineEndCase {
    const char* what;
    const char* end;
    bool completes;
};

class LineEndInstallTest : public InstallTest, public ::testing::WithParamInterface<LineEndCase> {};

// A script saved with LF-only line ends would run no command and report a completed install;
// it stops at its first command line instead, before anything but the Model request went out.
TEST_P(LineEndInstallTest, RunsWithCrAndStopsWithLfAlone) {
    const LineEndCase& c = GetParam();
    const std::vector<uint8_t> main = Pattern(0x1000, 3);
    WriteDataFile({"# the whole update", "", "SET_UPDATE_MODE_ON", "UP_BAUDRATE",
                   "OPEN_DATA_FILE,0,main", "UPDATE_DEVICE,0,800,0", "RESET_BAUDRATE",
                   "SET_UPDATE_MODE_OFF"},
                  {{"main", main}}, c.end);
    const RigResult result = RunInstall();
    if (c.completes) {
        EXPECT_EQ(result.outcome, RigOutcome::Completed);
        // The outcome alone would not do, since a script whose commands were all passed over could
        // also be reported as completed. The bytes show that the transfer took place.
        EXPECT_EQ(Instrument().Read(0, 0, main.size()), main);
        return;
    }
    EXPECT_EQ(result.outcome, RigOutcome::Ended);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Script Error."});
    // Not even the update mode request went out, so the instrument was left as it was and there is
    // no baud rate to put back.
    EXPECT_EQ(SendKinds(), std::vector<RequestKind>{RequestKind::Model});
    ExpectStoppedOpen(false);
}

INSTANTIATE_TEST_SUITE_P(Scripts, LineEndInstallTest,
                         ::testing::Values(LineEndCase{"CR_LF", "\r\n", true},
                                           LineEndCase{"CR_alone", "\r", true},
                                           LineEndCase{"LF_alone", "\n", false}),
                         [](const auto& info) { return std::string(info.param.what); });

// The address 5000 in the line is where the test looks for the block afterwards.
struct BlockPastCase {
    const char* what;
    const char* line;   // slot 0 holds 100 (hex) bytes
    uint32_t announced; // the block header's length; 0: "Script Error."
    uint32_t from;      // where in the entry the block's bytes start
};

class BlockPastTheDataTest : public InstallTest,
                             public ::testing::WithParamInterface<BlockPastCase> {};

// Every Block header announces exactly the bytes its packets carry, and the instrument holds
// them afterwards; an offset with nothing behind it is a script error, not an empty block.
TEST_P(BlockPastTheDataTest, AnnouncesWhatThePacketsCarry) {
    const BlockPastCase& c = GetParam();
    const std::vector<uint8_t> main = Pattern(0x100, 8);
    WriteDataFile({"SET_UPDATE_MODE_ON", "OPEN_DATA_FILE,0,main", c.line, "SET_UPDATE_MODE_OFF"},
                  {{"main", main}});
    const RigResult result = RunInstall();
    // Zero marks a case that must fail. No block header may have gone out by then, as it would
    // announce data that no packet brings.
    if (c.announced == 0) {
        EXPECT_EQ(result.outcome, RigOutcome::Ended);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Script Error."});
        EXPECT_EQ(Instrument().RequestCount(RequestKind::Header), 0u);
        ExpectStoppedOpen(false);
        return;
    }
    ASSERT_EQ(result.outcome, RigOutcome::Completed);
    const std::vector<Sent> headers = Sends(RequestKind::Header);
    ASSERT_EQ(headers.size(), 1u);
    // The length field follows the address, which takes 8 places from 7 on, so it starts at 15.
    EXPECT_EQ(headers[0].Hex(15, 8), c.announced);
    uint32_t carried = 0;
    for (const Sent& packet : Sends(RequestKind::Packet)) {
        // The packets' own length fields are added up, so the check holds however the block is
        // split.
        carried += packet.Hex(7, 4);
    }
    EXPECT_EQ(carried, c.announced);
    // The script sets no device, so the data is read from device 0, unlike the device 1 of the
    // tests above.
    EXPECT_EQ(Instrument().Read(0, 0x5000, c.announced), Slice(main, c.from, c.announced));
}

// The entry holds 0x100 bytes. From offset 80 a length of 100 would end at 180, so the block is
// cut to the 0x80 bytes that remain; a length of 300 from offset 0 is cut to 0x100.
INSTANTIATE_TEST_SUITE_P(
    Lines, BlockPastTheDataTest,
    ::testing::Values(BlockPastCase{"offset_at_the_end", "UPDATE_BLOCK,5000,100,0,100", 0, 0},
                      BlockPastCase{"offset_past_the_end", "UPDATE_BLOCK,5000,100,0,200", 0, 0},
                      BlockPastCase{"offset_plus_length_past_the_end", "UPDATE_BLOCK,5000,100,0,80",
                                    0x80, 0x80},
                      BlockPastCase{"length_past_the_end", "UPDATE_BLOCK,5000,300,0,0", 0x100, 0}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
} // namespace qvz::test
