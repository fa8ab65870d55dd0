#include "tests/app/RigScenario.h"

#include "app/MessageTexts.h"
#include "datafile/ContainerWriter.h"

#include <fstream>

namespace qvz::test {
namespace {

using RunScenarios = RigScenario;

constexpr uint64_t kStartMs = 6500;

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A peer that answers the Model request with the given input buffers, one millisecond apart.
PeerFunction AnswerModelWith(std::vector<std::vector<uint8_t>> buffers) {
    return [buffers](const uint8_t* bytes, size_t length, PeerLink& link) {
        if (std::vector<uint8_t>(bytes, bytes + length) != kModelRequest) {
            return;
        }
        uint32_t delay = 1;
        for (const auto& buffer : buffers) {
            link.Reply(delay++, buffer);
        }
    };
}

TEST_F(RunScenarios, ModelReplySplitOverTwoBuffersIsUnderstood) {
    const auto reply = ModelReply("NV10");
    Make().Ports().SetPeer(
        AnswerModelWith({{reply.begin(), reply.begin() + 5}, {reply.begin() + 5, reply.end()}}));
    RunRig();
    EXPECT_GT(StatusTime("Receive  Model Name."), static_cast<int64_t>(kStartMs));
    // The name reached the lookup: NV10 has no data file here.
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back().text, "Data File is not found.");
}

TEST_F(RunScenarios, TwoModelRepliesInOneBufferActOnceWithTheLastName) {
    // Only NV1X.qvz is here, and broken: the run shows which name the lookup saw.
    WriteFile(dir / "NV1X.qvz", {1, 2, 3, 4, 5, 6, 7, 8});
    std::vector<uint8_t> both = ModelReply("XX99");
    const std::vector<uint8_t> second = ModelReply("NV10");
    both.resize(both.size() + second.size());
    std::copy(second.begin(), second.end(), both.end() - static_cast<ptrdiff_t>(second.size()));
    Make().Ports().SetPeer(AnswerModelWith({both}));
    RunRig();
    const auto statuses = Statuses();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Receive  Model Name."), 1);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back().text, "Data File is Broken.");
}

TEST_F(RunScenarios, RepliesBeforeTheRunBeginsAreDropped) {
    options.faults = "model#*:drop";
    options.idleSeconds = 20;
    InstallRig& r = Make();
    // Between the ports opening (4000) and EV_BEGIN (6500).
    r.Sim().Schedule(5500, [&r] {
        const auto reply = ModelReply("NV10");
        r.Ports().DeliverNow(CVirtualMidi::kInstrumentIn, reply.data(), reply.size());
    });
    RunRig();
    EXPECT_EQ(StatusTime("Receive  Model Name."), -1);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back().text, "Time Out.");
}

// Esc during a run is refused: the run goes on to its time-out. Once it has ended, Esc ends
// the dialog at once and the teardown closes the ports.
TEST_F(RunScenarios, EscDuringARunIsRefusedAndClosesAtOnceAfterItsEnd) {
    options.faults = "model#*:drop";
    const uint64_t escMs = kStartMs + 2200;
    const uint64_t timeOutAnsweredMs = kStartMs + 15000 + 1000;
    options.closeAtMs = {static_cast<uint32_t>(escMs),
                         static_cast<uint32_t>(timeOutAnsweredMs + 500)};
    InstallRig& r = Make();
    RunRig();
    const auto attempts = Events(SimEventKind::CloseAttempt);
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_FALSE(attempts[0].taken);
    EXPECT_TRUE(attempts[1].taken);
    // The Model request went on every tick after the refusal, until the time-out.
    size_t afterEsc = 0;
    for (const SimEvent& e : Sends()) {
        afterEsc += e.t > escMs && e.t < timeOutAnsweredMs ? 1 : 0;
    }
    EXPECT_GT(afterEsc, 20u);
    ASSERT_EQ(Boxes().size(), 5u);
    EXPECT_EQ(Boxes().back().text, "Time Out.");
    EXPECT_EQ(EndEvent().reason, EndReason::Closed);
    EXPECT_LE(EndEvent().t, attempts[1].t + 600); // the teardown closes the ports
    EXPECT_FALSE(r.Ports().InPortOpen(CVirtualMidi::kInstrumentIn));
    EXPECT_FALSE(r.Ports().OutPortOpen(CVirtualMidi::kInstrumentOut));
}

TEST_F(RunScenarios, DeviceChangeDuringUpdateModeOnReconnectsOnceAndCompletes) {
    WriteFile(dir / "NV1X.qvz",
              BuildDataFile("KEYWORD,\"abc\"\r\nSET_UPDATE_MODE_ON\r\nSET_UPDATE_MODE_OFF", {}));
    // The first request goes unanswered; the ports vanish and return (two device changes).
    options.faults = "mode-on#1:drop,mode-on#1:unplug=50,mode-on#1:replug=3000";
    const RigResult result = RunRig();

    const auto statuses = Statuses();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Check MIDI Connection."), 1);
    const std::vector<uint8_t> modeOn = {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x00,
                                         0x00, 'a',  'b',  'c',  0xF7};
    std::vector<uint64_t> modeOnSends;
    for (const SimEvent& e : Sends()) {
        if (e.bytes == modeOn) {
            modeOnSends.push_back(e.t);
        }
    }
    ASSERT_EQ(modeOnSends.size(), 2u);
    const int64_t changeMs = StatusTime("Check MIDI Connection.");
    EXPECT_EQ(changeMs, static_cast<int64_t>(modeOnSends[0] + 50));
    // The reconnect starts 10 s after the first change; closing, the 1000 ms pause and the
    // 500 ms pause before the request come after it.
    EXPECT_GT(modeOnSends[1], static_cast<uint64_t>(changeMs) + 10000 + 1500);
    EXPECT_EQ(result.ExitStatus(), 0);
    EXPECT_EQ(Boxes().back().text, kEnglishTexts.completed);
}

TEST_F(RunScenarios, DeviceChangesOutsideTheUpdateModeWaitStartNothing) {
    options.faults = "model#*:drop";
    options.idleSeconds = 20;
    InstallRig& r = Make();
    // During the model wait: a plain change, one of another type, one with data.
    r.Sim().Schedule(kStartMs + 1000, [&r] { r.Ports().Unplug(); });
    r.Sim().Schedule(kStartMs + 1100, [&r] { r.Ports().Replug(); });
    r.Sim().Schedule(kStartMs + 1200, [&r] { r.Sim().SendToMain(kMsgDeviceChange, 0x8000, 0); });
    RunRig();
    EXPECT_EQ(StatusTime("Check MIDI Connection."), -1);
    EXPECT_FALSE(r.Sim().TimerRunning(3));
}

} // namespace
} // namespace qvz::test
