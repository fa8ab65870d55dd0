#include "tests/app/RigScenario.h"

#include "app/MessageTexts.h"

namespace qvz::test {
namespace {

using Opening = RigScenario;

// Notices at 0, 1000, 2000, 3000 (each answered after the 1000 ms think time); the ports open at
// 4000, the pause holds until 5000, and the start timer fires 1500 ms later.
constexpr uint64_t kStartMs = 6500;
// Closing the ports in the teardown: the input's three stop pauses and the pauses after each close.
constexpr uint64_t kTeardownMs = 600;

TEST_F(Opening, FourNoticesThenPauseThenStartAndModelRequest) {
    RunRig();
    const auto boxes = Boxes();
    ASSERT_GE(boxes.size(), 4u);
    const char* notices[] = {kEnglishTexts.connect, kEnglishTexts.closeApps,
                             kEnglishTexts.doNotInterrupt, kEnglishTexts.clickOk};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(boxes[i].text, notices[i]);
        EXPECT_EQ(boxes[i].t, 1000 * i);
        EXPECT_EQ(boxes[i].icon, BoxIcon::Information);
        EXPECT_EQ(boxes[i].buttons, BoxButtons::OkCancel);
        EXPECT_EQ(boxes[i].answer, kIdOk);
    }
    EXPECT_EQ(StatusTime("Start QVZ Install."), static_cast<int64_t>(kStartMs));
    const auto sends = Sends();
    ASSERT_FALSE(sends.empty());
    EXPECT_EQ(sends[0].t, kStartMs);
    EXPECT_EQ(sends[0].bytes, kModelRequest);
    EXPECT_GT(StatusTime("Request Model Name."), 0);
    // The builtin instrument answers with its model code.
    EXPECT_GT(StatusTime("Receive  Model Name."), static_cast<int64_t>(kStartMs));
}

TEST_F(Opening, CancelOnTheFirstNoticeClosesWithoutPorts) {
    options.answers = {kIdCancel};
    const RigResult result = RunRig();
    EXPECT_EQ(result.ExitStatus(), 1);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(Sends().empty());
    for (VirtualOp op : rig->Ports().CallLog()) {
        EXPECT_NE(op, VirtualOp::InOpen);
        EXPECT_NE(op, VirtualOp::OutOpen);
    }
    EXPECT_EQ(EndEvent().kind, SimEventKind::End);
    EXPECT_EQ(EndEvent().reason, EndReason::Closed);
    EXPECT_EQ(EndEvent().t, 1000u + 10u); // the answer, then the 10 ms start timer
}

TEST_F(Opening, MissingPortsShowTheDriverMessageOnce) {
    for (StartPorts ports : {StartPorts::None, StartPorts::InOnly, StartPorts::OutOnly}) {
        options.ports = ports;
        rig.reset();
        RunRig();
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 5u) << static_cast<int>(ports);
        EXPECT_EQ(boxes[4].text, kEnglishTexts.driverFailed);
        EXPECT_EQ(boxes[4].icon, BoxIcon::Exclamation);
        EXPECT_EQ(boxes[4].buttons, BoxButtons::Ok);
        EXPECT_EQ(boxes[4].t, 5000u); // after the 1000 ms pause
        EXPECT_TRUE(Sends().empty());
        EXPECT_EQ(EndEvent().reason, EndReason::Closed);
        // Closes as soon as the box is answered; an open input port then takes its three
        // 100 ms stop pauses in the teardown.
        EXPECT_GE(EndEvent().t, 6000u);
        EXPECT_LE(EndEvent().t, 6000u + kTeardownMs);
    }
}

TEST_F(Opening, JapaneseSystemGetsJapaneseTexts) {
    options.languageId = kLangJapanese;
    options.ports = StartPorts::None;
    RunRig();
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(boxes[0].text, kJapaneseTexts.connect);
    EXPECT_EQ(boxes[1].text, kJapaneseTexts.closeApps);
    EXPECT_EQ(boxes[2].text, kJapaneseTexts.doNotInterrupt);
    EXPECT_EQ(boxes[3].text, kJapaneseTexts.clickOk);
    EXPECT_EQ(boxes[4].text, kJapaneseTexts.driverFailed);
}

TEST_F(Opening, ModelRequestRepeatsEveryTickThenTimesOut) {
    options.faults = "model#*:drop";
    options.idleSeconds = 30;
    RunRig();
    std::vector<uint64_t> modelSends;
    std::vector<SimEvent> others;
    for (const SimEvent& e : Sends()) {
        if (e.bytes == kModelRequest) {
            modelSends.push_back(e.t);
        } else {
            others.push_back(e);
        }
    }
    ASSERT_EQ(modelSends.size(), 31u);
    for (size_t i = 0; i < modelSends.size(); ++i) {
        EXPECT_EQ(modelSends[i], kStartMs + 500 * i);
    }
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(boxes[4].text, "Time Out.");
    EXPECT_EQ(boxes[4].icon, BoxIcon::Exclamation);
    EXPECT_EQ(boxes[4].t, kStartMs + 15000);
    // After the box: the baud-rate reset, Close enabled, and nothing more however long the final
    // wait ticks.
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].bytes, kBaudResetRequest);
    EXPECT_EQ(others[0].t, kStartMs + 15000 + 1000);
    const auto closeEvents = Events(SimEventKind::CloseButton);
    ASSERT_FALSE(closeEvents.empty());
    EXPECT_TRUE(closeEvents.back().enabled);
    EXPECT_EQ(EndEvent().reason, EndReason::Idle);
    // The idle rule presses Close 30 s after the last visible change.
    EXPECT_GE(EndEvent().t, kStartMs + 16000 + 30000);
    EXPECT_LE(EndEvent().t, kStartMs + 16000 + 30000 + kTeardownMs);
}

} // namespace
} // namespace qvz::test
