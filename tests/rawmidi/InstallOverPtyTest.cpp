// qvz-install as a person runs it, over a real port: the virtual instrument on a
// pseudo-terminal (qvz-pty-instrument), in real time. A whole install leaves the instrument's
// memory exact, with the requests qvz-sim sends for the same file; a time-out, a failure
// status and an unplug each end with the installer's own message and exit status.
#include "testing/files/WorkFolder.h"
#include "tests/tools/ToolProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace qvz::test {
namespace {

// qvz-pty-instrument running until the test ends it, and the path of its port.
class PtyInstrument {
public:
    PtyInstrument(const WorkFolder& dir, const std::string& faults)
        : m_out(dir.Path() / "inst.out") {
        m_pid = StartTool({QVZ_PTY_INSTRUMENT_PATH, "--dir", (dir.Path() / "work").string(),
                           "--entry-kib", "4", "--faults", faults, "--requests",
                           (dir.Path() / "requests.txt").string()},
                          dir.Path(), m_out.string());
        const std::regex line("Instrument NV10 on (\\S+),");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::smatch found;
        while (m_pid > 0 && std::chrono::steady_clock::now() < until) {
            const std::string text = ReadText(m_out);
            if (std::regex_search(text, found, line)) {
                path = found[1];
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~PtyInstrument() {
        if (m_pid > 0) {
            Stop();
        }
    }
    // Ends it as Ctrl-C does; what it said, with its verdict on its memory.
    std::string Stop() {
        kill(m_pid, SIGTERM);
        int status = 0;
        EXPECT_TRUE(WaitForExit(m_pid, std::chrono::seconds(10), status));
        m_pid = -1;
        return ReadText(m_out);
    }

    std::string path;

private:
    std::filesystem::path m_out;
    pid_t m_pid = -1;
};

struct InstallRun {
    bool exited = false;
    int status = -1;
    std::string output;
};

InstallRun RunInstall(const WorkFolder& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {QVZ_INSTALL_PATH, "--guard-dir", dir.Path().string()});
    const std::string out = (dir.Path() / "install.out").string();
    const pid_t pid = StartTool(std::move(args), dir.Path(), out);
    InstallRun run;
    int status = 0;
    run.exited = pid > 0 && WaitForExit(pid, std::chrono::seconds(60), status) && WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    run.output = ReadText(out);
    return run;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The messages qvz-sim's installer sends for the data file in `work`.
std::vector<std::string> SimSends(const WorkFolder& dir) {
    const std::filesystem::path transcript = dir.Path() / "sim.jsonl";
    const pid_t pid = StartTool({QVZ_SIM_PATH, "--dir", (dir.Path() / "work").string(),
                                 "--transcript", transcript.string()},
                                dir.Path(), (dir.Path() / "sim.out").string());
    int status = 0;
    EXPECT_TRUE(pid > 0 && WaitForExit(pid, std::chrono::seconds(60), status));
    std::vector<std::string> sends;
    for (const std::string& line : Lines(ReadText(transcript))) {
        const nlohmann::json event = nlohmann::json::parse(line);
        if (event["event"] == "send") {
            sends.push_back(event["hex"]);
        }
    }
    return sends;
}

struct InstallCase {
    const char* name;
    std::string faults;
    int exitStatus;
    std::string message; // in the window's last box
};
void PrintTo(const InstallCase& c, std::ostream* os) {
    *os << c.name;
}

class InstallOverPtyTest : public ::testing::TestWithParam<InstallCase> {};

TEST_P(InstallOverPtyTest, EndsAsTheInstallerEnds) {
    const InstallCase& c = GetParam();
    WorkFolder dir({}, "qvz-term");
    PtyInstrument instrument(dir, c.faults);
    ASSERT_FALSE(instrument.path.empty()) << instrument.Stop();
    const InstallRun run = RunInstall(dir, {"--dir", (dir.Path() / "work").string(), "--in",
                                            instrument.path, "--out", instrument.path});
    const std::string said = instrument.Stop();
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.status, c.exitStatus) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("MIDI in: " + instrument.path), std::string::npos) << run.output;
    if (c.exitStatus != 0) {
        return;
    }
    EXPECT_NE(said.find("Instrument memory: equal to what the data file meant to write"),
              std::string::npos)
        << said;
    const std::vector<std::string> requests = Lines(ReadText(dir.Path() / "requests.txt"));
    EXPECT_GT(requests.size(), 10u);
    EXPECT_EQ(requests, SimSends(dir)) << "the same requests as on the virtual clock";
}

INSTANTIATE_TEST_SUITE_P(
    Endings, InstallOverPtyTest,
    ::testing::Values(InstallCase{"Completes", "", 0, "Installation is completed."},
                      // The Block header gets no answer: its 5 s run out.
                      InstallCase{"TimeOut", "header#1:drop", 20, "| (!) Time Out."},
                      InstallCase{"FailureStatus", "header#1:status=00", 19, "Error!!"},
                      // The pseudo-terminal closes as the first Block header arrives: the port is
                      // gone, and the wait for the answer runs out.
                      InstallCase{"Unplugged", "header#1:unplug=0", 20, "| (!) Time Out."}),
    [](const ::testing::TestParamInfo<InstallCase>& info) { return info.param.name; });

// With no port chosen and none of the instrument's: the installer finds no port of its name,
// and says so in its own words.
TEST(InstallOverPty, WithoutTheInstrumentsPortsTheDriverCannotBeOpened) {
    WorkFolder dir({}, "qvz-term");
    std::filesystem::create_directories(dir.Path() / "work");
    const InstallRun run = RunInstall(dir, {"--dir", (dir.Path() / "work").string()});
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.status, 13) << run.output;
    EXPECT_NE(run.output.find("Can't open"), std::string::npos) << run.output;
    EXPECT_NE(
        run.output.find("MIDI in: none chosen; the installer looks for \"NORVAK USB IN 0-1\""),
        std::string::npos)
        << run.output;
}

// What a person sees first on a machine with no MIDI device.
TEST(InstallOverPty, ListingNoPortsSaysSoInOneLine) {
    WorkFolder dir({}, "qvz-term");
    const InstallRun list = RunInstall(dir, {"--list-ports"});
    ASSERT_TRUE(list.exited);
    EXPECT_EQ(list.status, 0) << list.output;
    if (!std::filesystem::exists("/dev/snd")) {
        EXPECT_EQ(list.output, "No MIDI ports: the system lists no rawmidi device.\n");
    }
}

} // namespace
} // namespace qvz::test
