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
#include <spawn.h>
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

// qvz-demo as a person would start it, with no one at the keyboard: standard input is
// /dev/null, so every message box is answered OK.
TEST_P(DemoEndToEndTest, RunsAWholeInstallInRealTime) {
    test::TempDir dir;
    const std::string work = (dir.Path() / "work").string();
    const std::string log = (dir.Path() / "out.txt").string();
    std::vector<std::string> args = {QVZ_DEMO_PATH, "--dir", work, "--guard-dir",
                                     dir.Path().string()};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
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
    // The install log goes to the per-user state folder: here, the test's own.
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
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    ASSERT_EQ(spawned, 0) << argv[0];
    int status = 0;
    ASSERT_TRUE(WaitForExit(pid, std::chrono::seconds(60), status))
        << "qvz-demo still running after 60 s, killed";

    std::ostringstream output;
    output << std::ifstream(log).rdbuf();
    ASSERT_TRUE(WIFEXITED(status)) << output.str();
    EXPECT_EQ(WEXITSTATUS(status), GetParam().exitStatus) << output.str();

    std::ifstream installLog(dir.Path() / "qvz" / "QvzInstaller.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(installLog, line);) {
        lines.push_back(line);
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front().rfind("=== QVZ Installer Ver. 1.20, run started ", 0), 0u);
    EXPECT_NE(lines.back().find("window closed"), std::string::npos) << lines.back();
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
