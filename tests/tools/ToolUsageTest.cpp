// Every tool takes a command line it cannot use the same way: exit status 2 and one line on
// standard error that names the command and what was wrong. --help is no error.
#include "tests/tools/RunTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace qvz::test {
namespace {

namespace fs = std::filesystem;

// Each test gets a scratch directory of its own. Run writes both captures there under fixed names,
// so a second run overwrites the first, and a test must read the strings in ToolRun rather than
// the files.
class ToolUsage : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name in the path keeps tests that run in separate processes at the same time
        // out of each other's captures. The directory is removed before it is made because a run
        // that was killed never reached TearDown.
        m_dir = fs::temp_directory_path() /
                ("qvz_tool_usage_" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // The tool's path is quoted so that spaces in it survive the shell. The arguments are not, so
    // the shell splits them: "lzss shrink a b" arrives as four arguments.
    ToolRun Run(const char* tool, const std::string& args) {
        return RunTool(std::string("\"") + tool + "\" " + args, m_dir);
    }

    fs::path m_dir;
};

TEST_F(ToolUsage, AUsageErrorIsStatusTwoAndOneLineNamingTheMistake) {
    struct Case {
        const char* tool;
        const char* args;
        const char* line; // how the line begins
        const char* says; // what it must say
    };
    const Case cases[] = {
        {QVZ_TOOL, "", "qvz: ", "no command given; the commands are pack, inspect"},
        {QVZ_TOOL, "frobnicate", "qvz: ", "\"frobnicate\" is no command"},
        {QVZ_TOOL, "inspect", "qvz inspect: ", "FILE is required"},
        {QVZ_TOOL, "lzss shrink a b", "qvz lzss: ", "shrink"},
        {QVZ_TOOL, "pack -o x --script y --entry novalue", "qvz pack: ", "is not NAME=PATH"},
        {QVZ_SIM_TOOL, "--lang de", "qvz-sim: ", "--lang"},
        {QVZ_SIM_TOOL, "stray", "qvz-sim: ", "stray"},
        {QVZ_DEMO_TOOL, "--faults zz", "qvz-demo: ", "--faults"},
        {QVZ_DEMO_TOOL, "--entry-kib 0", "qvz-demo: ", "--entry-kib"},
        {QVZ_FAULTSIM_TOOL, "", "qvz-faultsim: ", "--seed is required"},
        {QVZ_FAULTSIM_TOOL, "--seed 1 --count 0", "qvz-faultsim: ", "--count: must be 1 or more"},
        {QVZ_FAULTSIM_TOOL, "--seed 1 --count 2 --transcript t.jsonl",
         "qvz-faultsim: ", "--count 1"},
    };
    for (const Case& c : cases) {
        const std::string tool = fs::path(c.tool).filename().string();
        SCOPED_TRACE(tool + " " + c.args);
        const ToolRun run = Run(c.tool, c.args);
        // A tool ended by a signal shows up as -1 or as the shell's 128 plus the signal number, so
        // a crash cannot pass for a usage error.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // Counting newlines also demands that the line is finished: a message without its final
        // newline counts 0.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // With a start position of 0, rfind can match only at the very beginning, so this asks
        // whether the text starts with the prefix.
        EXPECT_EQ(run.err.rfind(c.line, 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // Readable: no bound hundreds of digits long, no screenful.
        EXPECT_LT(run.err.size(), 160u) << run.err;
    }
}

TEST_F(ToolUsage, HelpGoesToStandardOutputWithStatusZero) {
    for (const char* tool : {QVZ_TOOL, QVZ_SIM_TOOL, QVZ_DEMO_TOOL, QVZ_FAULTSIM_TOOL}) {
        SCOPED_TRACE(tool);
        const ToolRun run = Run(tool, "--help");
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("Exit status"), std::string::npos) << run.out;
        // Together with the check on standard output this keeps help usable in a pipe, with
        // nothing left over on the error stream.
        EXPECT_EQ(run.err, "");
    }
}

} // namespace
} // namespace qvz::test
