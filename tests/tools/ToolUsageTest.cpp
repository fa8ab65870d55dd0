// Every tool takes a command line it cannot use the same way: exit status 2 and one line on
// standard error that names the command and what was wrong. --help is no error.
#include "QvzVersion.h"
#include "tests/tools/ToolProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace qvz::test {
namespace {

namespace fs = std::filesystem;

const char* const kTools[] = {QVZ_TOOL,          QVZ_SIM_TOOL,     QVZ_DEMO_TOOL,
                              QVZ_FAULTSIM_TOOL, QVZ_INSTALL_TOOL, QVZ_PTY_INSTRUMENT_TOOL};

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
        {QVZ_TOOL, "sample --dir s --only NV99.qvz", "qvz sample: ", "--only: NV99.qvz not in"},
        {QVZ_TOOL, "sample --dir s --big-file x.qvz", "qvz sample: ", "--big-file: x.qvz"},
        {QVZ_SIM_TOOL, "--lang de", "qvz-sim: ", "--lang"},
        {QVZ_SIM_TOOL, "stray", "qvz-sim: ", "stray"},
        {QVZ_DEMO_TOOL, "--faults zz", "qvz-demo: ", "--faults"},
        {QVZ_DEMO_TOOL, "--entry-kib 0", "qvz-demo: ", "--entry-kib"},
        {QVZ_FAULTSIM_TOOL, "", "qvz-faultsim: ", "--seed is required"},
        {QVZ_FAULTSIM_TOOL, "--seed 1 --count 0", "qvz-faultsim: ", "--count: must be 1 or more"},
        {QVZ_FAULTSIM_TOOL, "--seed -1", "qvz-faultsim: ", "--seed: must be 0 or more, not -1"},
        {QVZ_FAULTSIM_TOOL, "--seed 1 --count 2 --transcript t.jsonl",
         "qvz-faultsim: ", "--count 1"},
        {QVZ_FAULTSIM_TOOL, "--seed 1 --count 4294967296",
         "qvz-faultsim: ", "--count 4294967296 is more than the 1000000 seeds one batch may run"},
        {QVZ_SIM_TOOL, "--max-real-seconds 0", "qvz-sim: ", "--max-real-seconds"},
        {QVZ_INSTALL_TOOL, "--in hw:1,x", "qvz-install: ", "--in: not a port id: \"hw:1,x\""},
        {QVZ_INSTALL_TOOL, "--out 'No Such Port'",
         "qvz-install: ", "--out: no output port is named \"No Such Port\""},
        {QVZ_INSTALL_TOOL, "--dir no-such-folder", "qvz-install: ", "--dir"},
        {QVZ_PTY_INSTRUMENT_TOOL, "--faults zz", "qvz-pty-instrument: ", "--faults"},
        {QVZ_PTY_INSTRUMENT_TOOL, "--force", "qvz-pty-instrument: ", "--force requires --dir"},
    };
    for (const Case& c : cases) {
        const std::string tool = fs::path(c.tool).filename().string();
        SCOPED_TRACE(tool + " " + c.args);
        const ToolRun run = Run(c.tool, c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.rfind(c.line, 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // Readable: no bound hundreds of digits long, no screenful.
        EXPECT_LT(run.err.size(), 160u) << run.err;
    }
}

// Without --dir the fault simulation works in a folder it has just made (mkdtemp: a name no
// one could know beforehand and make first, for its owner alone), gone when it ends.
TEST_F(ToolUsage, FaultSimulationMakesAFolderOfItsOwnAndRemovesIt) {
    const fs::path tmp = m_dir / "tmp";
    fs::create_directories(tmp / "qvz-faultsim-planted");
    std::vector<std::string> used;
    for (int run = 0; run < 2; ++run) {
        const ToolRun ran = RunTool("TMPDIR=\"" + tmp.string() + "\" \"" + QVZ_FAULTSIM_TOOL +
                                        "\" --seed 1 --count 2 --jobs 1",
                                    m_dir);
        EXPECT_EQ(ran.status, 0) << ran.err;
        const std::string prefix = "--dir " + (tmp / "qvz-faultsim-").string();
        const size_t at = ran.err.find(prefix);
        ASSERT_NE(at, std::string::npos) << ran.err;
        const size_t from = at + 6;
        used.push_back(ran.err.substr(from, ran.err.find(' ', from) - from));
        // The folder part of the prefix and six random letters.
        EXPECT_EQ(used.back().size(), prefix.size()) << used.back();
        EXPECT_FALSE(fs::exists(used.back()));
    }
    EXPECT_NE(used[0], used[1]);
    std::vector<fs::path> left;
    for (const auto& item : fs::directory_iterator(tmp)) {
        left.push_back(item.path());
    }
    EXPECT_EQ(left, std::vector<fs::path>{tmp / "qvz-faultsim-planted"});
}

TEST_F(ToolUsage, HelpGoesToStandardOutputWithStatusZero) {
    for (const char* tool : kTools) {
        SCOPED_TRACE(tool);
        const ToolRun run = Run(tool, "--help");
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("Exit status"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

// A long batch on a terminal says how far it has got, on one line drawn again in place; in a
// log (standard error no terminal) nothing but the batch's own lines.
TEST_F(ToolUsage, FaultSimulationShowsItsProgressOnATerminalOnly) {
    const std::string batch =
        std::string("\"") + QVZ_FAULTSIM_TOOL + "\" --seed 1 --count 3 --jobs 1";
    const ToolRun onTerminal = RunTool("script -qfec '" + batch + " >/dev/null' /dev/null", m_dir);
    EXPECT_EQ(onTerminal.status, 0) << onTerminal.err;
    EXPECT_NE(onTerminal.out.find("\rqvz-faultsim: 3 of 3 seeds, 0 failed"), std::string::npos)
        << onTerminal.out;
    const ToolRun inLog = RunTool(batch, m_dir);
    EXPECT_EQ(inLog.status, 0);
    EXPECT_EQ(inLog.err.find("of 3 seeds"), std::string::npos) << inLog.err;
    EXPECT_EQ(std::count(inLog.err.begin(), inLog.err.end(), '\n'), 1) << inLog.err;
}

// What a support desk asks first: which build is this?
TEST_F(ToolUsage, VersionNamesTheProgramTheVersionAndTheCommit) {
    for (const char* tool : kTools) {
        const std::string name = fs::path(tool).filename().string();
        SCOPED_TRACE(name);
        const ToolRun run = Run(tool, "--version");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, name + " " + QVZ_VERSION_TEXT + " (commit " + QVZ_COMMIT_TEXT + ")\n");
        EXPECT_EQ(run.err, "");
    }
    EXPECT_NE(std::string(QVZ_COMMIT_TEXT), "");
}

} // namespace
} // namespace qvz::test
