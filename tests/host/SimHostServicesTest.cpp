/*
 * Checks the services SimHost offers an installer apart from its message loop, by calling them
 * directly with no dialog running. The control tests change texts, buttons and bars, then compare
 * the state read back with the transcript in Events(). The file tests run twice from one fixture,
 * with the same files on disk and in memory, and expect the same answers. The guard test lets
 * several hosts share one SimMachine to stand for processes on one computer.
 */
#include "host/WindowIds.h"
#include "host/sim/SimHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace qvz {
namespace {

namespace fs = std::filesystem;

// Turning recordProgress off keeps the status text as well as the bar calls out of the transcript,
// but the host still stores both, so they read back as usual.
TEST(SimHostControls, ProgressCanStayOutOfTheTranscript) {
    SimHostConfig config;
    config.recordProgress = false;
    SimHost host(config);
    host.SetControlText(kIdStatus, "Data Upload.");
    host.ProgressSetRange(kIdDataBar, 0, 100);
    host.ProgressDeltaPos(kIdDataBar, 40);
    EXPECT_TRUE(host.Events().empty());
    EXPECT_EQ(host.GetControlText(kIdStatus), "Data Upload.");
    EXPECT_EQ(host.Bar(kIdDataBar).pos, 40);
}

TEST(SimHostControls, BarsKeepTheirStateWithinRangeAndEveryChangeIsRecorded) {
    SimHost host;
    host.ProgressSetRange(kIdDataBar, 0, 5001);
    host.ProgressSetStep(kIdDataBar, 1);
    host.ProgressSetPos(kIdDataBar, 0);
    host.ProgressDeltaPos(kIdDataBar, 2450);
    host.ProgressDeltaPos(kIdDataBar, 2450);
    // 2450 three times makes 7350, beyond the upper bound of 5001.
    host.ProgressDeltaPos(kIdDataBar, 2450); // past the upper bound: the bar stops there
    EXPECT_EQ(host.Bar(kIdDataBar).pos, 5001);
    EXPECT_EQ(host.Bar(kIdDataBar).step, 1);
    host.ProgressSetRange(kIdAllBar, 1, 300);
    host.ProgressSetPos(kIdAllBar, 0); // below the lower bound
    EXPECT_EQ(host.Bar(kIdAllBar).pos, 1);

    struct Expected {
        int bar;
        BarOp op;
        int32_t lo, hi, value;
    };
    // The transcript holds what was asked for, not what the bar made of it: the third delta is
    // still 2450 and the last position still 0, although the bars stopped at 5001 and 1.
    const Expected expected[] = {
        {kIdDataBar, BarOp::Range, 0, 5001, 0},    {kIdDataBar, BarOp::Step, 0, 5001, 1},
        {kIdDataBar, BarOp::Pos, 0, 5001, 0},      {kIdDataBar, BarOp::Delta, 0, 5001, 2450},
        {kIdDataBar, BarOp::Delta, 0, 5001, 2450}, {kIdDataBar, BarOp::Delta, 0, 5001, 2450},
        {kIdAllBar, BarOp::Range, 1, 300, 1},      {kIdAllBar, BarOp::Pos, 1, 300, 0},
    };
    // Checked with ASSERT so that the loop never indexes past the recorded events.
    ASSERT_EQ(host.Events().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const SimEvent& e = host.Events()[i];
        EXPECT_EQ(e.kind, SimEventKind::Bar);
        EXPECT_EQ(e.bar, expected[i].bar);
        EXPECT_EQ(e.op, expected[i].op);
        EXPECT_EQ(e.lo, expected[i].lo);
        EXPECT_EQ(e.hi, expected[i].hi);
        EXPECT_EQ(e.value, expected[i].value);
    }
}

TEST(SimHostControls, StatusAndCloseButtonAreRecordedAndReadBack) {
    SimHostConfig config;
    config.languageId = 1041;
    SimHost host(config);
    EXPECT_EQ(host.SystemLanguageId(), 1041);
    EXPECT_FALSE(host.ControlEnabled(kIdOk)); // the window starts with Close disabled
    host.SetControlText(kIdStatus, "Start QVZ Install.");
    host.EnableControl(kIdOk, true);
    // Clearing the text is a change like any other and gets its own event, with an empty text.
    host.SetControlText(kIdStatus, "");
    EXPECT_TRUE(host.ControlEnabled(kIdOk));
    EXPECT_EQ(host.GetControlText(kIdStatus), "");

    const std::vector<SimEvent>& events = host.Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, SimEventKind::Status);
    EXPECT_EQ(events[0].text, "Start QVZ Install.");
    EXPECT_EQ(events[1].kind, SimEventKind::CloseButton);
    EXPECT_TRUE(events[1].enabled);
    EXPECT_EQ(events[2].kind, SimEventKind::Status);
    EXPECT_EQ(events[2].text, "");
}

// The same folder on disk and held in memory: the installer must not tell them apart.
class SimHostFiles : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The parameter is part of the folder name, so the disk and memory variants of one test
        // never share files.
        m_dir = fs::temp_directory_path() /
                ("qvz-simhost-" + std::to_string(::getpid()) + "-" + std::to_string(GetParam()) +
                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        // A folder whose name matches the pattern: it must not be listed as a file, and opening it
        // must fail.
        fs::create_directories(m_dir / "folder.qvz");
        auto files = std::make_shared<SimFiles>();
        for (const auto& [name, content] :
             {std::pair<std::string, std::string>{"NV1X.qvz", "abcdef"},
              {"b.QVZ", ""},
              {"readme.txt", "x"}}) {
            // The temporary stream is closed at the end of the statement, so the content is on
            // disk before a host looks for it.
            std::ofstream(m_dir / name, std::ios::binary) << content;
            (*files)[name].assign(content.begin(), content.end());
        }
        SimHostConfig config;
        config.workDir = m_dir;
        if (GetParam()) {
            config.workDir = m_dir / "absent"; // never read
            config.files = files;
        }
        m_host = std::make_unique<SimHost>(config);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path m_dir;
    std::unique_ptr<SimHost> m_host;
};

// Bool() gives false and then true; true selects the files held in memory, and the lambda turns
// the value into a readable test name.
INSTANTIATE_TEST_SUITE_P(DiskAndMemory, SimHostFiles, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

TEST_P(SimHostFiles, ListsMatchingFilesIgnoringCaseInSortedOrder) {
    // The order goes by character code, not by letter: N comes before b because capitals have the
    // lower codes. Ignoring case applies to the pattern alone.
    EXPECT_EQ(m_host->ListFiles("*.qvz"), (std::vector<std::string>{"NV1X.qvz", "b.QVZ"}));
    EXPECT_EQ(m_host->ListFiles("*.QVZ"), (std::vector<std::string>{"NV1X.qvz", "b.QVZ"}));
    SimHostConfig config;
    config.workDir = m_dir / "absent";
    // A work folder that does not exist gives an empty list, not a failure.
    EXPECT_TRUE(SimHost(config).ListFiles("*.qvz").empty());
}

TEST_P(SimHostFiles, OpensReadOnlyWhateverTheCaseAndReadsExactly) {
    std::string error;
    std::unique_ptr<IHostFile> file = m_host->OpenFile("nv1x.QVZ", error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->Length(), 6u);
    uint8_t bytes[6] = {};
    ASSERT_TRUE(file->Read(bytes, 4, error));
    EXPECT_EQ(std::string(bytes, bytes + 4), "abcd");
    // Four of the six bytes are read, so asking for four more fails as a whole instead of giving
    // the two that remain.
    EXPECT_FALSE(file->Read(bytes, 4, error)); // two bytes left
    EXPECT_EQ(error, "Reached the end of the file.");
}

TEST_P(SimHostFiles, OpenFailsWithThePlatformText) {
    std::string error;
    EXPECT_FALSE(m_host->OpenFile("missing.qvz", error));
    EXPECT_EQ(error, "The system cannot find the file specified.");
    EXPECT_FALSE(m_host->OpenFile("folder.qvz", error));
    // The forced failure is registered as NV1X.QVZ and met when opening NV1X.qvz, so it ignores
    // case too; other files still open.
    m_host->FailOpen("NV1X.QVZ", "Sharing violation.");
    EXPECT_FALSE(m_host->OpenFile("NV1X.qvz", error));
    EXPECT_EQ(error, "Sharing violation.");
    EXPECT_TRUE(m_host->OpenFile("b.QVZ", error));
}

TEST(SimHostGuard, OneNamePerMachineUntilItsProcessEnds) {
    auto machine = std::make_shared<SimMachine>();
    SimHostConfig config;
    config.machine = machine;
    // Created before first and outside its block, so that it outlives first and can try the name
    // again afterwards.
    SimHost second(config);
    {
        SimHost first(config);
        EXPECT_TRUE(first.CreateInstanceGuard("hWainHandle"));
        // The name is refused even to the host that already holds it.
        EXPECT_FALSE(first.CreateInstanceGuard("hWainHandle"));
        EXPECT_FALSE(second.CreateInstanceGuard("hWainHandle"));
        EXPECT_TRUE(second.CreateInstanceGuard("hwainhandle"));    // names are case-sensitive
        EXPECT_TRUE(SimHost().CreateInstanceGuard("hWainHandle")); // another machine
    }
    // Destroying first stands for the end of its process and frees the name, so the host refused
    // before now gets it.
    EXPECT_TRUE(second.CreateInstanceGuard("hWainHandle"));
}

} // namespace
} // namespace qvz
