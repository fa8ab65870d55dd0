#include "tests/terminal/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace qvz {
namespace {

struct DemoCase {
    const char* name;
    std::vector<std::string> args;
    int exitStatus;
};
void PrintTo(const DemoCase& c, std::ostream* os) {
    *os << c.name;
}

class DemoEndToEndTest : public ::testing::TestWithParam<DemoCase> {};

// The child's exit within `limit`; past it the child is killed and reaped, and false.
bool WaitForExit(pid_t pid, std::chrono::milliseconds limit, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return true;
        }
        if (done < 0) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

struct DemoRun {
    bool exited = false;
    int status = -1;
    std::string output; // standard output and error
};

// qvz-demo as a person would start it, with no one at the keyboard: standard input is
// /dev/null, so every message box is answered OK. The install log goes to the per-user state
// folder: here, the test's own.
DemoRun RunDemo(const test::TempDir& dir, const std::vector<std::string>& extra) {
    const std::string work = (dir.Path() / "work").string();
    const std::string log = (dir.Path() / "out.txt").string();
    std::vector<std::string> args = {QVZ_DEMO_PATH, "--dir", work, "--guard-dir",
                                     dir.Path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind("XDG_STATE_HOME=", 0) != 0) {
            environment.push_back(*e);
        }
    }
    environment.push_back("XDG_STATE_HOME=" + dir.Path().string());
    std::vector<char*> envp;
    for (std::string& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    DemoRun run;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return run;
    }
    int status = 0;
    run.exited = WaitForExit(pid, std::chrono::seconds(60), status) && WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    std::ostringstream output;
    output << std::ifstream(log).rdbuf();
    run.output = output.str();
    return run;
}

TEST_P(DemoEndToEndTest, RunsAWholeInstallInRealTime) {
    test::TempDir dir;
    const DemoRun run = RunDemo(dir, GetParam().args);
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

// A FIFO where the log goes, and a link planted where the data file is written: the install
// goes on without a log (one line says so), and the link is replaced, never written through.
TEST(DemoHostileFolders, AFifoForTheLogAndALinkForTheDataFileCostNothing) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.Path() / "qvz");
    std::filesystem::create_directories(dir.Path() / "work");
    ASSERT_EQ(::mkfifo((dir.Path() / "qvz" / "QvzInstaller.log").c_str(), 0600), 0);
    const std::filesystem::path victim = dir.Path() / "victim.txt";
    std::ofstream(victim) << "the victim's own words\n";
    std::filesystem::create_symlink(victim, dir.Path() / "work" / "NV1X.qvz");

    const DemoRun run = RunDemo(dir, {});
    ASSERT_TRUE(run.exited) << "qvz-demo did not exit within 60 s: " << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("qvz-demo: the install log " +
                              (dir.Path() / "qvz" / "QvzInstaller.log").string() +
                              " is a FIFO, not a regular file: nothing is logged\n"),
              std::string::npos)
        << run.output;
    std::ostringstream words;
    words << std::ifstream(victim).rdbuf();
    EXPECT_EQ(words.str(), "the victim's own words\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(
        std::filesystem::symlink_status(dir.Path() / "work" / "NV1X.qvz")));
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
