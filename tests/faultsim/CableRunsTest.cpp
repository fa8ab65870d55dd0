// Whole installs through the faulty cable, one kind of fault at a time at every chance, and
// the ending each must come to.
#include "instrument/RequestKind.h"
#include "testing/faultsim/Scenario.h"
#include "testing/faultsim/SeedRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

namespace qvz {
namespace {

// Gives the tests a scratch directory and a scenario without faults, so that a fault in a run is
// one the test itself switched on.
class CableRuns : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps two test programs running at once out of each other's files. Tests
        // in one process share the name, which works because each removes the directory before the
        // next creates it.
        dir = std::filesystem::temp_directory_path() /
              ("qvz-faultsim-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Seed 2's data file and instrument, English, no fault unless the test sets one.
    static Scenario Base() {
        Scenario scenario = MakeScenario(2);
        scenario.rates = FaultRates{};
        // A switch of its own beside the rates, so zeroing the rates does not clear it.
        scenario.unplugAtModeOn = false;
        scenario.languageId = 1033;
        scenario.preload = Preload::None;
        return scenario;
    }

    // Counts the requests of one kind the installer sent. The event kind is tested first, so
    // received bytes are not classified at all, and a request sent again counts again.
    static size_t Sent(const std::vector<SimEvent>& transcript, RequestKind kind) {
        size_t n = 0;
        for (const SimEvent& e : transcript) {
            n += e.kind == SimEventKind::Send &&
                         ClassifyRequest(e.bytes.data(), e.bytes.size()) == kind
                     ? 1
                     : 0;
        }
        return n;
    }

    std::filesystem::path dir;
};

// Each row is a whole install with a single kind of fault. The rows fall in two groups: kinds that
// an install survives even when they strike every time, and kinds that must stop it with one
// particular ending.
TEST_F(CableRuns, EachKindOfFaultAtEveryChanceEndsAsItMust) {
    struct Case {
        FaultKind kind;
        Ending ending;
        bool benign; // the installer must ride it out
    };
    const Case cases[] = {
        {FaultKind::ReplySplit, Ending::Completed, true},
        {FaultKind::Foreign, Ending::Completed, true},
        {FaultKind::RealTime, Ending::Completed, true},
        {FaultKind::ShortMessage, Ending::Completed, true},
        {FaultKind::ReplyVariant, Ending::Completed, true},
        {FaultKind::ReplyDelay, Ending::Completed, true},
        {FaultKind::DeviceChange, Ending::Completed, true},
        {FaultKind::StatusResend, Ending::CommunicationError, false},
        {FaultKind::ReplyDrop, Ending::TimedOut, false},
        {FaultKind::ReplyLate, Ending::TimedOut, false},
        {FaultKind::ReplyMerge, Ending::TimedOut, false},
        {FaultKind::StatusFailure, Ending::ReplyError, false}, // at the Baud rate up reply
    };
    for (const Case& c : cases) {
        Scenario scenario = Base();
        // Rates are per mille, so 1000 strikes at every chance. The other kinds stay at Base's
        // zero, and the ending can be put down to this kind alone.
        scenario.rates[c.kind] = 1000;
        const SeedResult result = RunScenario(scenario, dir);
        const std::string name(FaultKindName(c.kind));
        EXPECT_EQ(EndingName(result.ending), EndingName(c.ending)) << name;
        EXPECT_EQ(result.onlyBenign, c.benign) << name;
        // Without this a benign row would also pass on a run in which no fault was made.
        EXPECT_GT(result.faults, 0u) << name;
        // The message is evaluated only when the expectation fails, which means findings is not
        // empty, so front() has an element to return.
        EXPECT_TRUE(result.findings.empty()) << name << ": " << result.findings.front();
    }
}

TEST_F(CableRuns, AnAreaTheInstrumentHoldsIsSkippedAndOneByteOffIsWritten) {
    std::vector<SimEvent> none, equal, off;
    Scenario scenario = Base();
    EXPECT_EQ(EndingName(RunScenario(scenario, dir, &none).ending), "completed");
    // Only the preload changes between the three runs, so a different number of headers can come
    // from nothing else.
    scenario.preload = Preload::Equal;
    const SeedResult skipped = RunScenario(scenario, dir, &equal);
    scenario.preload = Preload::OneByteOff;
    const SeedResult written = RunScenario(scenario, dir, &off);
    for (const SeedResult* result : {&skipped, &written}) {
        EXPECT_EQ(EndingName(result->ending), "completed");
        EXPECT_TRUE(result->findings.empty()) << result->findings.front();
    }
    // The sample guards one block twice; the second check always finds it held. Held before
    // the run, the first check skips it too.
    EXPECT_EQ(Sent(equal, RequestKind::Header) + 1, Sent(none, RequestKind::Header));
    // One wrong byte must fail the check, so the block is sent just as it is to an instrument that
    // holds nothing.
    EXPECT_EQ(Sent(off, RequestKind::Header), Sent(none, RequestKind::Header));
}

TEST_F(CableRuns, TheSameScenarioGivesTheSameTranscriptAndFaults) {
    Scenario scenario = Base();
    for (size_t k = 0; k < kFaultKindCount; ++k) {
        // 40 per mille is about one chance in 25: enough for a mix of kinds within one run.
        scenario.rates.perMille[k] = 40;
    }
    // Faults that end a run at once would leave little to compare.
    for (FaultKind kind :
         {FaultKind::Unplug, FaultKind::ReplyDrop, FaultKind::ReplyLate, FaultKind::StatusFailure,
          FaultKind::ReplyCorrupt, FaultKind::RequestCorrupt, FaultKind::ReplyMerge}) {
        scenario.rates[kind] = 0;
    }
    // The rate for unplugging is zero here, so the unplug in this run comes from the fixed switch
    // and not from a draw.
    scenario.unplugAtModeOn = true;
    std::vector<SimEvent> first, second;
    const SeedResult a = RunScenario(scenario, dir, &first);
    const SeedResult b = RunScenario(scenario, dir, &second);
    // Two runs with hardly a fault would agree too easily, so the comparison counts only with more
    // than ten.
    EXPECT_GT(a.faults, 10u);
    EXPECT_EQ(a.faultLog, b.faultLog);
    EXPECT_EQ(TranscriptText(first), TranscriptText(second));
}

TEST(Scenario, PreloadsTheAreasTheScriptChecks) {
    Scenario scenario = MakeScenario(2);
    // Replaces the seed's own sample with one of default options, so that the addresses and
    // lengths below are fixed.
    scenario.sample = MakeSample("NV1X.qvz", SampleOptions{});
    const std::vector<GuardedArea> areas = GuardedAreas(scenario.sample);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].device, 1u);
    EXPECT_EQ(areas[0].address, 0u);
    EXPECT_EQ(areas[0].entry, "Wave.ROM");
    EXPECT_EQ(areas[0].offset, 0u);
    EXPECT_EQ(areas[0].length, 0x800u);
    // A reference into scenario.sample. It stays valid because only the preload is changed from
    // here on.
    const std::vector<uint8_t>& wave = FindSampleEntry(scenario.sample, "Wave.ROM")->data;
    const std::vector<uint8_t> expected(wave.begin(), wave.begin() + 0x800);

    scenario.preload = Preload::Equal;
    VirtualInstrument equal;
    PrepareInstrument(scenario, equal);
    EXPECT_EQ(equal.Read(1, 0, 0x800), expected);

    scenario.preload = Preload::OneByteOff;
    VirtualInstrument off;
    PrepareInstrument(scenario, off);
    const std::vector<uint8_t> held = off.Read(1, 0, 0x800);
    // Counts the differing bytes without asking which one it is: zero would leave the area equal,
    // and more than one would not test the smallest difference.
    size_t differing = 0;
    for (size_t k = 0; k < held.size(); ++k) {
        differing += held[k] != expected[k] ? 1 : 0;
    }
    EXPECT_EQ(differing, 1u);
}

} // namespace
} // namespace qvz
