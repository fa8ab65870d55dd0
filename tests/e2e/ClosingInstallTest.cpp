#include "InstallFixture.h"

#include "text/HexNumbers.h"

#include <algorithm>

namespace qvz::test {
namespace {

// Every kind of request, with a transfer long enough to be caught in the middle.
const std::vector<std::string> kScript = {"KEYWORD,QVZ",
                                          "SET_UPDATE_MODE_ON",
                                          "UP_BAUDRATE",
                                          "SET_UPDATE_DEVICE,1,MAIN",
                                          "OPEN_DATA_FILE,0,main",
                                          "UPDATE_DEVICE,0,1000,0",
                                          "IF",
                                          "AREA_CHECK,0,0,0,100",
                                          "UPDATE_BLOCK,0,100,0,0",
                                          "ENDIF",
                                          "RESET_BAUDRATE",
                                          "SET_UPDATE_MODE_OFF"};

class ClosingInstallTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        WriteDataFile(kScript, {{"main", main}});
    }

    std::vector<const SimEvent*> Attempts() const { return Of(SimEventKind::CloseAttempt); }

    // The transcript as the person saw it and the wire carried it, close attempts left out.
    std::string Seen() const {
        std::string text;
        for (const SimEvent& e : Events()) {
            if (e.kind != SimEventKind::CloseAttempt) {
                text += std::to_string(e.t) + " " + std::to_string(static_cast<int>(e.kind)) + " " +
                        e.text + HexBytes(e.bytes.data(), e.bytes.size()) +
                        std::to_string(e.value) + (e.enabled ? "+" : "-") + "\n";
            }
        }
        return text;
    }

    const std::vector<uint8_t> main = Pattern(0x3000, 12);
};

// Esc, the close box or Alt+F4 while a request of each kind is out: refused every time, and
// the install goes on exactly as it would have, to its completion.
TEST_F(ClosingInstallTest, RefusedAtEveryPointOfARunThatThenCompletesUnchanged) {
    timing.replyDelayMs = 40; // time for the person while each reply is on its way
    ASSERT_EQ(RunInstall().outcome, RigOutcome::Completed);
    const std::string reference = Seen();
    for (const RequestKind kind :
         {RequestKind::Model, RequestKind::ModeOn, RequestKind::BaudUp, RequestKind::Device,
          RequestKind::Header, RequestKind::Packet, RequestKind::Write, RequestKind::Sum,
          RequestKind::Area, RequestKind::BaudReset, RequestKind::ModeOff}) {
        const std::vector<Sent> sent = Sends(kind);
        ASSERT_FALSE(sent.empty()) << RequestKindName(kind);
        // Just after the first one of its kind went out, while its reply is awaited.
        closeAtMs.push_back(static_cast<uint32_t>(sent.front().t + 20));
    }

    std::sort(closeAtMs.begin(), closeAtMs.end());
    ASSERT_EQ(RunInstall().outcome, RigOutcome::Completed);
    const auto attempts = Attempts();
    ASSERT_EQ(attempts.size(), closeAtMs.size());
    for (size_t i = 0; i < attempts.size(); ++i) {
        EXPECT_EQ(attempts[i]->t, closeAtMs[i]) << "made while the reply was awaited";
    }
    for (const SimEvent* attempt : attempts) {
        EXPECT_FALSE(attempt->taken) << attempt->t;
    }
    // Each refusal is shown to the person (on Windows a beep).
    EXPECT_EQ(rig->Sim().CloseRefusals(), static_cast<int>(attempts.size()));
    EXPECT_EQ(Seen(), reference);
    EXPECT_EQ(Instrument().Read(1, 0, main.size()), main);
    // The session's end was held back from the start of the run to its end, once.
    EXPECT_EQ(rig->Sim().SessionEndHolds(), 1);
    EXPECT_EQ(rig->Sim().SessionEndReleases(), 1);
    EXPECT_EQ(rig->Sim().SessionEndHold(), "");
}

struct OpenEndingCase {
    const char* what;
    const char* faults;
    std::vector<std::string> script; // empty: kScript
};

class ClosingAfterAnEndingTest : public ClosingInstallTest,
                                 public ::testing::WithParamInterface<OpenEndingCase> {};

// Once a run has stopped with the window open, closing it works at once: the teardown closes
// the ports and nothing more is sent.
TEST_P(ClosingAfterAnEndingTest, ClosesAtOnce) {
    const OpenEndingCase& c = GetParam();
    if (!c.script.empty()) {
        WriteDataFile(c.script, {{"main", main}});
    }
    ASSERT_EQ(RunInstall(c.faults).outcome, RigOutcome::Ended);
    const uint64_t boxAnsweredMs = LastBox()->t + 1000;
    closeAtMs = {static_cast<uint32_t>(boxAnsweredMs + 500)};

    ASSERT_EQ(RunInstall(c.faults).outcome, RigOutcome::Ended);
    ASSERT_EQ(Attempts().size(), 1u);
    const SimEvent& attempt = *Attempts().front();
    EXPECT_TRUE(attempt.taken);
    EXPECT_EQ(SendsAfter(attempt.t), 0u);
    const SimEvent& end = *Of(SimEventKind::End).back();
    EXPECT_EQ(end.reason, EndReason::Closed);
    EXPECT_LE(end.t - attempt.t, 300u); // the ports' close, not an idle wait
    EXPECT_FALSE(rig->Ports().InPortOpen(CVirtualMidi::kInstrumentIn));
    EXPECT_FALSE(rig->Ports().OutPortOpen(CVirtualMidi::kInstrumentOut));
}

INSTANTIATE_TEST_SUITE_P(Endings, ClosingAfterAnEndingTest,
                         ::testing::Values(OpenEndingCase{"time_out", "packet#2:drop", {}},
                                           OpenEndingCase{
                                               "communication_error", "packet#2:resend=4", {}},
                                           OpenEndingCase{"script_error",
                                                          "",
                                                          {"SET_UPDATE_MODE_ON", "UP_BAUDRATE",
                                                           "OPEN_DATA_FILE,32,main"}}),
                         [](const auto& info) { return std::string(info.param.what); });

// Before the run has started nothing is at stake: the window closes, and no request goes out.
TEST_F(ClosingInstallTest, ClosingBeforeTheRunStartsIsTaken) {
    closeAtMs = {5500}; // the ports are open at 5000, the run starts at 6500
    ASSERT_EQ(RunInstall().outcome, RigOutcome::Ended);
    ASSERT_EQ(Attempts().size(), 1u);
    EXPECT_TRUE(Attempts().front()->taken);
    EXPECT_TRUE(Sends().empty());
    EXPECT_EQ(rig->Sim().SessionEndHolds(), 0);
}

// While a message box is open the window cannot be reached: the attempt waits for the answer.
TEST_F(ClosingInstallTest, AnAttemptDuringABoxWaitsForItsAnswer) {
    ASSERT_EQ(RunInstall("packet#2:drop").outcome, RigOutcome::Ended);
    const uint64_t boxMs = LastBox()->t;
    closeAtMs = {static_cast<uint32_t>(boxMs + 200)};
    ASSERT_EQ(RunInstall("packet#2:drop").outcome, RigOutcome::Ended);
    ASSERT_EQ(Attempts().size(), 1u);
    EXPECT_EQ(Attempts().front()->t, boxMs + 1000); // when "Time Out." was answered
    EXPECT_TRUE(Attempts().front()->taken);
    // The time-out ending ran first: its Baud rate reset went out before the window closed.
    EXPECT_EQ(Sends(RequestKind::BaudReset).size(), 1u);
}

} // namespace
} // namespace qvz::test
