#include "tests/app/RigScenario.h"

#include "app/MessageTexts.h"
#include "datafile/ContainerWriter.h"
#include "instrument/RequestKind.h"
#include "testing/peer/FaultPlan.h"
#include "testing/peer/InstrumentPeer.h"

#include <fstream>
#include <functional>
#include <map>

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

// The system's device list changes the given time after the n-th request of a kind.
struct DeviceChange {
    uint32_t afterMs;
    uint32_t type;
    uintptr_t data;
};
using ChangePlan = std::map<std::pair<RequestKind, uint32_t>, std::vector<DeviceChange>>;

// The instrument of the options' model and fault plan, and the changes of the plan around it.
class ChangingPeer final : public IPeer {
public:
    ChangingPeer(IPeer& inner, ChangePlan plan, std::function<void(const DeviceChange&)> raise)
        : m_inner(inner), m_plan(std::move(plan)), m_raise(std::move(raise)) {}

    void OnStart(uint64_t nowMs, std::vector<PeerAction>& actions) override {
        m_inner.OnStart(nowMs, actions);
    }
    bool OnMessage(const uint8_t* bytes, size_t length, uint64_t nowMs,
                   std::vector<PeerAction>& actions) override {
        const RequestKind kind = ClassifyRequest(bytes, length);
        const auto it = m_plan.find({kind, ++m_counts[kind]});
        if (it != m_plan.end()) {
            for (const DeviceChange& change : it->second) {
                m_raise(change);
            }
        }
        return m_inner.OnMessage(bytes, length, nowMs, actions);
    }
    void OnDelivered(uint64_t note, uint64_t nowMs) override { m_inner.OnDelivered(note, nowMs); }

private:
    IPeer& m_inner;
    ChangePlan m_plan;
    std::function<void(const DeviceChange&)> m_raise;
    std::map<RequestKind, uint32_t> m_counts;
};

class DeviceChanges : public RigScenario {
protected:
    static constexpr const char* kScript =
        "KEYWORD,\"abc\"\r\nSET_UPDATE_MODE_ON\r\nSET_UPDATE_MODE_OFF";

    ~DeviceChanges() override { rig.reset(); } // the peers below outlive the ports' use

    void RunWith(ChangePlan plan) {
        WriteFile(dir / "NV1X.qvz", BuildDataFile(kScript, {}));
        FaultPlan faults;
        std::string error;
        ASSERT_TRUE(ParseFaultPlan(options.faults, faults, error)) << error;
        inner = std::make_unique<InstrumentPeer>(instrument, std::move(faults));
        peer = std::make_unique<ChangingPeer>(*inner, std::move(plan), [this](DeviceChange c) {
            rig->Sim().Schedule(c.afterMs, [this, c] {
                rig->Sim().RecordDeviceChange();
                rig->Sim().SendToMain(kMsgDeviceChange, c.type, c.data);
            });
        });
        options.peer = peer.get();
        RunRig();
    }

    std::vector<uint64_t> ModeOnSends() const {
        std::vector<uint64_t> times;
        for (const SimEvent& e : Sends()) {
            if (ClassifyRequest(e.bytes.data(), e.bytes.size()) == RequestKind::ModeOn) {
                times.push_back(e.t);
            }
        }
        return times;
    }
    int Checks() const {
        const auto statuses = Statuses();
        return static_cast<int>(
            std::count(statuses.begin(), statuses.end(), "Check MIDI Connection."));
    }

    VirtualInstrument instrument;
    std::unique_ptr<InstrumentPeer> inner;
    std::unique_ptr<ChangingPeer> peer;
};

struct ChangeCase {
    const char* what;
    const char* faults;
    ChangePlan plan;
    int checks;     // "Check MIDI Connection." shown
    size_t modeOns; // Update mode on requests sent
    const char* lastBox;
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.what;
}

class DeviceChangeConditions : public DeviceChanges,
                               public ::testing::WithParamInterface<ChangeCase> {};

// A reconnect is scheduled only during the Update mode on wait, for a change of the device
// nodes with no data, and only when none is pending; the reconnect then repeats the request.
TEST_P(DeviceChangeConditions, StartAReconnectOnlyWhenAllFourHold) {
    const ChangeCase& c = GetParam();
    options.faults = c.faults;
    RunWith(c.plan);
    EXPECT_EQ(Checks(), c.checks);
    const std::vector<uint64_t> modeOns = ModeOnSends();
    ASSERT_EQ(modeOns.size(), c.modeOns);
    if (modeOns.size() == 2) {
        // 10 s after the first change (at 100 ms), never after a later one.
        EXPECT_GT(modeOns[1], modeOns[0] + 100 + 10000);
        EXPECT_LT(modeOns[1], modeOns[0] + 3000 + 10000);
    }
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back().text, c.lastBox);
}

const DeviceChange kPlain{100, kDbtDevNodesChanged, 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceChangeConditions,
    ::testing::Values(ChangeCase{"PlainChangeDuringTheWait",
                                 "mode-on#1:drop",
                                 {{{RequestKind::ModeOn, 1}, {kPlain}}},
                                 1,
                                 2,
                                 kEnglishTexts.completed},
                      ChangeCase{"AnotherType",
                                 "mode-on#1:drop",
                                 {{{RequestKind::ModeOn, 1}, {{100, 0x8000, 0}}}},
                                 0,
                                 1,
                                 "Time Out."},
                      ChangeCase{"NonzeroData",
                                 "mode-on#1:drop",
                                 {{{RequestKind::ModeOn, 1}, {{100, kDbtDevNodesChanged, 1}}}},
                                 0,
                                 1,
                                 "Time Out."},
                      ChangeCase{"DuringAnotherWait",
                                 "model#1:drop",
                                 {{{RequestKind::Model, 1}, {kPlain}}},
                                 0,
                                 1,
                                 kEnglishTexts.completed},
                      ChangeCase{
                          "ASecondWhileOneIsPending",
                          "mode-on#1:drop",
                          {{{RequestKind::ModeOn, 1}, {kPlain, {3000, kDbtDevNodesChanged, 0}}}},
                          1,
                          2,
                          kEnglishTexts.completed}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.what); });

// Timer 3 ends the pending state: a change after the reconnect schedules the next one.
TEST_F(DeviceChanges, AChangeAfterAReconnectSchedulesAnother) {
    options.faults = "mode-on#1:drop,mode-on#2:drop";
    RunWith({{{RequestKind::ModeOn, 1}, {kPlain}}, {{RequestKind::ModeOn, 2}, {kPlain}}});
    EXPECT_EQ(Checks(), 2);
    const std::vector<uint64_t> modeOns = ModeOnSends();
    ASSERT_EQ(modeOns.size(), 3u);
    EXPECT_GT(modeOns[2], modeOns[1] + 100 + 10000);
    ASSERT_FALSE(Boxes().empty());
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
