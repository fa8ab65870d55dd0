#include "InstallFixture.h"

#include "app/RunEnding.h"

#include <algorithm>

namespace qvz::test {
namespace {

const std::vector<std::string> kRaisingScript = {
    "KEYWORD,QVZ",           "SET_UPDATE_MODE_ON",     "UP_BAUDRATE",    "SET_UPDATE_DEVICE,1,MAIN",
    "OPEN_DATA_FILE,0,main", "UPDATE_DEVICE,0,1000,0", "RESET_BAUDRATE", "SET_UPDATE_MODE_OFF"};

class EndingsInstallTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        WriteDataFile(kRaisingScript, {{"main", main}});
    }
    const std::vector<uint8_t> main = Pattern(0x2000, 5);
};

// A USB device that re-enumerates at every Update mode on request: each device change would
// restart the wait, and every close is refused while the run goes on. After the eighth
// reconnect a device change starts none, the wait runs out, and the window can be closed.
TEST_F(EndingsInstallTest, AReEnumeratingDeviceEndsInTimeOutAfterEightReconnects) {
    closeAtMs = {60000, 300000, 590000};
    ASSERT_EQ(RunInstall("mode-on#*:drop,mode-on#*:device-change=100").outcome, RigOutcome::Ended);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Time Out."});
    const std::vector<Sent> modeOn = Sends(RequestKind::ModeOn);
    ASSERT_EQ(modeOn.size(), 1u + 8);
    const std::vector<std::string> statuses = Statuses();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Check MIDI Connection."), 8);
    // The last request's wait ran its whole 15 s; then the one Baud rate reset.
    EXPECT_EQ(LastBox()->t - modeOn.back().t, 15000u);
    std::vector<RequestKind> after;
    for (const Sent& s : Sends()) {
        if (s.t > LastBox()->t) {
            after.push_back(s.kind);
        }
    }
    EXPECT_EQ(after, std::vector<RequestKind>{RequestKind::BaudReset});
    const auto attempts = Of(SimEventKind::CloseAttempt);
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_FALSE(attempts[0]->taken);
    EXPECT_TRUE(attempts[1]->taken);
    EXPECT_EQ(Of(SimEventKind::End).back()->reason, EndReason::Closed);
    EXPECT_LT(Of(SimEventKind::End).back()->t, 301000u);
}

struct ClosingCase {
    const char* what;
    const char* faults;
    std::vector<std::string> script; // empty: kRaisingScript
    std::string box;
    bool raised;       // the baud rate was raised when the ending came
    size_t baudResets; // all the run sent, the script's own included
};

class ClosingEndingTest : public EndingsInstallTest,
                          public ::testing::WithParamInterface<ClosingCase> {};

// An ending that closes the window after its box sends the Baud rate reset once, before the
// box, where the run had raised the baud rate; nothing where it had not; nothing after.
TEST_P(ClosingEndingTest, ResetsTheBaudRateOnceBeforeItsBoxWhereRaised) {
    const ClosingCase& c = GetParam();
    if (!c.script.empty()) {
        WriteDataFile(c.script, {{"main", main}});
    }
    ASSERT_EQ(RunInstall(c.faults).outcome, RigOutcome::Ended);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box});
    const SimEvent* box = LastBox();
    EXPECT_EQ(SendsAfter(box->t), 0u);
    EXPECT_EQ(Sends(RequestKind::BaudReset).size(), c.baudResets);
    // The reset belongs to the ending: the last request, with no input between it and the box.
    const auto boxAt = std::find_if(Events().begin(), Events().end(),
                                    [box](const SimEvent& e) { return &e == box; });
    bool endingReset = false;
    for (auto it = boxAt; it != Events().begin();) {
        --it;
        if (it->kind == SimEventKind::Receive) {
            break;
        }
        if (it->kind == SimEventKind::Send) {
            endingReset =
                ClassifyRequest(it->bytes.data(), it->bytes.size()) == RequestKind::BaudReset;
            break;
        }
    }
    EXPECT_EQ(endingReset, c.raised);
    EXPECT_FALSE(Instrument().BaudRaised());
    EXPECT_EQ(Of(SimEventKind::End).back()->reason, EndReason::Closed);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ClosingEndingTest,
    ::testing::Values(ClosingCase{"baud_up_failure", "baud-up#1:status=00", {}, kErrorBox, true, 1},
                      ClosingCase{"device_failure", "device#1:status=00", {}, kErrorBox, true, 1},
                      ClosingCase{"block_sum_failure", "sum#1:status=00", {}, kErrorBox, true, 1},
                      ClosingCase{
                          "baud_reset_failure", "baud-reset#1:status=00", {}, kErrorBox, false, 1},
                      ClosingCase{"failure_before_the_baud_rate_went_up",
                                  "device#1:status=00",
                                  {"SET_UPDATE_MODE_ON", "SET_UPDATE_DEVICE,1,MAIN", "UP_BAUDRATE"},
                                  kErrorBox,
                                  false,
                                  0},
                      ClosingCase{"load_failure",
                                  "",
                                  {"SET_UPDATE_MODE_ON", "UP_BAUDRATE", "OPEN_DATA_FILE,0,absent"},
                                  "Data file loading operation failed.",
                                  true,
                                  1},
                      ClosingCase{"load_failure_at_the_normal_baud_rate",
                                  "",
                                  {"SET_UPDATE_MODE_ON", "UP_BAUDRATE", "RESET_BAUDRATE",
                                   "OPEN_DATA_FILE,0,absent"},
                                  "Data file loading operation failed.",
                                  false,
                                  1}),
    [](const auto& info) { return std::string(info.param.what); });

class ExitStatusTest;

struct StatusCase {
    const char* what;
    RunEnding ending;
    const char* faults;
    std::function<void(ExitStatusTest&)> setUp; // the run's setting, where it is not the default
};

class ExitStatusTest : public EndingsInstallTest, public ::testing::WithParamInterface<StatusCase> {
public:
    void WriteScript(const std::vector<std::string>& lines) {
        WriteDataFile(lines, {{"main", main}});
    }
    std::filesystem::path Dir() const { return dir; }
    std::vector<int>& Answers() { return answers; }
    StartPorts& Ports() { return ports; }
    std::vector<uint32_t>& CloseAt() { return closeAtMs; }
};

// Each ending its own exit status, 0 only after the completion message; the log names it.
TEST_P(ExitStatusTest, TellsTheEndingsApart) {
    const StatusCase& c = GetParam();
    if (c.setUp) {
        c.setUp(*this);
    }
    logPath = dir / "install.log";
    const RigResult result = RunInstall(c.faults);
    EXPECT_EQ(result.installerStatus, ExitStatusOf(c.ending));
    EXPECT_EQ(result.outcome == RigOutcome::Completed, c.ending == RunEnding::Completed);
    std::ifstream log(logPath);
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("ending: " + std::string(RunEndingName(c.ending)) + " (exit status " +
                        std::to_string(ExitStatusOf(c.ending)) + ")\n"),
              std::string::npos)
        << text;
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ExitStatusTest,
    ::testing::Values(
        StatusCase{"completed", RunEnding::Completed, "", {}},
        StatusCase{"notice_cancelled", RunEnding::NoticeCancelled, "",
                   [](ExitStatusTest& t) {
                       t.Answers() = {kIdOk, kIdCancel};
                   }},
        StatusCase{"closed_before_start", RunEnding::ClosedBeforeStart, "",
                   [](ExitStatusTest& t) { t.CloseAt() = {5500}; }},
        StatusCase{"ports_missing", RunEnding::DriverFailed, "",
                   [](ExitStatusTest& t) { t.Ports() = StartPorts::InOnly; }},
        StatusCase{"data_file_not_found", RunEnding::DataFileNotFound, "",
                   [](ExitStatusTest& t) { std::filesystem::remove(t.Dir() / "NV1X.qvz"); }},
        StatusCase{"data_file_broken", RunEnding::DataFileBroken, "",
                   [](ExitStatusTest& t) { std::ofstream(t.Dir() / "NV1X.qvz") << "broken"; }},
        StatusCase{"entry_not_loaded", RunEnding::EntryLoadFailed, "",
                   [](ExitStatusTest& t) {
                       t.WriteScript({"SET_UPDATE_MODE_ON", "OPEN_DATA_FILE,0,absent"});
                   }},
        StatusCase{"failure_status", RunEnding::FailureStatus, "header#1:status=00", {}},
        StatusCase{"time_out", RunEnding::TimedOut, "packet#1:drop", {}},
        StatusCase{"communication_error", RunEnding::CommunicationError, "packet#1:resend=4", {}},
        StatusCase{"script_error", RunEnding::ScriptError, "",
                   [](ExitStatusTest& t) {
                       t.WriteScript({"SET_UPDATE_MODE_ON", "OPEN_DATA_FILE,32,main"});
                   }}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
} // namespace qvz::test
