#include "testing/files/WorkFolder.h"
#include "tests/terminal/TerminalTestSupport.h"
#include "tests/tools/ToolProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>

namespace qvz {
namespace {

struct DemoCase {
    const char* name;
    std::vector<std::string> args;
    int exitStatus;
};
// GoogleTest finds this overload by argument lookup and prints the case's name in its messages
// instead of raw bytes.
void PrintTo(const DemoCase& c, std::ostream* os) {
    *os << c.name;
}

class DemoEndToEndTest : public ::testing::TestWithParam<DemoCase> {};

// qvz-demo started with `args`, its standard output and error into `outputFile`, its install
// log and temporary folders in `dir`; standard input is `inputFd`, or /dev/null (no one at the
// keyboard: every message box is answered OK).
pid_t StartDemo(const WorkFolder& dir, std::vector<std::string> args, const std::string& outputFile,
                int inputFd = -1) {
    args.insert(args.begin(), {QVZ_DEMO_PATH, "--guard-dir", dir.Path().string()});
    return test::StartTool(std::move(args), dir.Path(), outputFile, inputFd);
}

// A whole run of qvz-demo to its exit (at most 60 s): its status and what it printed.
struct DemoRun {
    bool exited = false;
    int status = -1;
    std::string output; // standard output and error
};
DemoRun RunDemo(const WorkFolder& dir, const std::vector<std::string>& args) {
    const std::string out = (dir.Path() / "out.txt").string();
    const pid_t pid = StartDemo(dir, args, out);
    EXPECT_GT(pid, 0);
    int status = 0;
    DemoRun run;
    run.exited =
        pid > 0 && test::WaitForExit(pid, std::chrono::seconds(60), status) && WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    run.output = test::ReadText(out);
    return run;
}

// qvz-demo as a person would start it, with no one at the keyboard.
TEST_P(DemoEndToEndTest, RunsAWholeInstallInRealTime) {
    WorkFolder dir({}, "qvz-term");
    std::vector<std::string> args = {"--dir", (dir.Path() / "work").string()};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const DemoRun run = RunDemo(dir, args);
    ASSERT_TRUE(run.exited) << "qvz-demo did not exit within 60 s: " << run.output;
    EXPECT_EQ(run.status, GetParam().exitStatus) << run.output;

    std::ifstream installLog(dir.Path() / "qvz" / "QvzInstaller.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(installLog, line);) {
        lines.push_back(line);
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines.front().find("] QVZ Installer Ver. 1.20, run started "), std::string::npos)
        << lines.front();
    EXPECT_NE(lines.back().find("window closed"), std::string::npos) << lines.back();
}

// A folder that holds the model's data file has it installed, untouched; only --force writes
// the sample over it, and says so.
TEST(DemoFolderTest, RunsTheFoldersOwnDataFileAndOverwritesItOnlyWhenForced) {
    WorkFolder dir({}, "qvz-term");
    const std::filesystem::path work = dir.Path() / "work";
    // Another model's file stays, and is named; this model's sample goes beside it.
    std::filesystem::create_directories(work);
    std::ofstream(work / "NV2X.qvz") << "not for NV10";
    const DemoRun first = RunDemo(dir, {"--dir", work.string(), "--entry-kib", "4"});
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_NE(first.output.find("(a sample, "), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("The folder's data files for other models: NV2X.qvz (NV20 NV21)"),
              std::string::npos)
        << first.output;
    EXPECT_EQ(test::ReadText(work / "NV2X.qvz"), "not for NV10");
    const std::string mine = test::ReadText(work / "NV1X.qvz");

    // Another seed would make other bytes: the file there is run as it is.
    const DemoRun own = RunDemo(dir, {"--dir", work.string(), "--entry-kib", "4", "--seed", "7"});
    EXPECT_EQ(own.status, 0) << own.output;
    EXPECT_NE(own.output.find("the folder's own; --force writes the sample over it"),
              std::string::npos)
        << own.output;
    EXPECT_NE(own.output.find("Completion message: shown"), std::string::npos) << own.output;
    EXPECT_NE(own.output.find("not compared: the data file is not a sample"), std::string::npos);
    EXPECT_EQ(test::ReadText(work / "NV1X.qvz"), mine);

    const DemoRun forced =
        RunDemo(dir, {"--dir", work.string(), "--entry-kib", "4", "--seed", "7", "--force"});
    EXPECT_EQ(forced.status, 0) << forced.output;
    EXPECT_NE(forced.output.find("; it replaced the file that was there)"), std::string::npos)
        << forced.output;
    EXPECT_NE(test::ReadText(work / "NV1X.qvz"), mine);
    EXPECT_EQ(RunDemo(dir, {"--force"}).status, 2); // --force needs a folder to write into
}

// A FIFO where the log goes, and a link planted where the data file is: the install goes on
// without a log (one line says so); the link is the folder's data file, which --force
// replaces, never writing through it.
TEST(DemoHostileFolders, AFifoForTheLogAndALinkForTheDataFileCostNothing) {
    WorkFolder dir({}, "qvz-term");
    std::filesystem::create_directories(dir.Path() / "qvz");
    std::filesystem::create_directories(dir.Path() / "work");
    ASSERT_EQ(::mkfifo((dir.Path() / "qvz" / "QvzInstaller.log").c_str(), 0600), 0);
    const std::filesystem::path victim = dir.Path() / "victim.txt";
    std::ofstream(victim) << "the victim's own words\n";
    std::filesystem::create_symlink(victim, dir.Path() / "work" / "NV1X.qvz");

    const DemoRun run = RunDemo(dir, {"--dir", (dir.Path() / "work").string(), "--force"});
    ASSERT_TRUE(run.exited) << "qvz-demo did not exit within 60 s: " << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("qvz-demo: the install log " +
                              (dir.Path() / "qvz" / "QvzInstaller.log").string() +
                              " is a FIFO, not a regular file: nothing is logged\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("; it replaced the file that was there)"), std::string::npos)
        << run.output;
    EXPECT_EQ(test::ReadText(victim), "the victim's own words\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(
        std::filesystem::symlink_status(dir.Path() / "work" / "NV1X.qvz")));
}

// Stopped by a signal at any time, qvz-demo closes its window, removes the temporary folder
// it made, and (for SIGTERM and SIGHUP) exits as the signal would have had it.
TEST(DemoFolderTest, ASignalClosesTheWindowAndRemovesTheTemporaryFolder) {
    struct Case {
        int signal;
        int exitStatus;
    };
    // Ctrl-C on a notice closes it as its close box does: the installer's status for a
    // cancelled notice.
    for (const Case c :
         {Case{SIGTERM, 128 + SIGTERM}, Case{SIGHUP, 128 + SIGHUP}, Case{SIGINT, 10}}) {
        SCOPED_TRACE(c.signal);
        WorkFolder dir({}, "qvz-term");
        test::InputPipe input; // kept open: the first notice waits for its answer
        const std::filesystem::path out = dir.Path() / "out.txt";
        const pid_t pid = StartDemo(dir, {"--entry-kib", "4"}, out.string(), input.ReadFd());
        ASSERT_GT(pid, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (test::ReadText(out).find("+-- ") == std::string::npos &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::vector<std::filesystem::path> made;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path() / "tmp")) {
            made.push_back(entry.path());
        }
        EXPECT_EQ(made.size(), 1u) << "the working folder";
        kill(pid, c.signal);
        int status = 0;
        ASSERT_TRUE(test::WaitForExit(pid, std::chrono::seconds(30), status))
            << test::ReadText(out);
        ASSERT_TRUE(WIFEXITED(status)) << test::ReadText(out);
        EXPECT_EQ(WEXITSTATUS(status), c.exitStatus) << test::ReadText(out);
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "tmp")) << test::ReadText(out);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, DemoEndToEndTest,
                         ::testing::Values(DemoCase{"Completes", {}, 0},
                                           // The installer finds no data file and closes,
                                           // with the Windows program's status for that.
                                           DemoCase{"UnknownModel", {"--model", "NV99"}, 14}),
                         [](const ::testing::TestParamInfo<DemoCase>& info) {
                             return info.param.name;
                         });

} // namespace
} // namespace qvz
