// qvz-sim's command line, through the program: every option reaches the run, the line it
// prints to repeat the run reads back as the same run, usage errors exit 2, and a seed of the
// fault simulation replays in it from the fault plan the seed drew.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program; it is handed to posix_spawn so that the child runs
// with the test's own environment.
extern char** environ;

namespace qvz {
namespace {

namespace fs = std::filesystem;

// What one finished child left behind. exitStatus stays -1 when the program could not be started
// or was ended by a signal, so neither can pass for the statuses 0, 1 and 2 expected below.
struct Ran {
    int exitStatus = -1;
    std::string out;
    std::string err;
    // What follows "the same run again: " on standard error.
    std::string Again() const {
        constexpr std::string_view kMark = "the same run again: ";
        const size_t at = err.rfind(kMark);
        if (at == std::string::npos) {
            return {};
        }
        const size_t from = at + kMark.size();
        // Without a closing newline find gives npos, and npos - from still reaches past the end,
        // so substr takes the rest of the text.
        return err.substr(from, err.find('\n', from) - from);
    }
};

// Splits on blanks; single quotes group, as the shell does for what qvz-sim writes.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // inWord is kept apart from whether word is empty, so that a quoted empty argument '' still
    // counts as a word. Pieces that touch join into one: 'it'\''s' is read as it, then the escaped
    // quote, then s, which gives it's.
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '\'') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == '\'') {
            quoted = inWord = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            // Outside quotes a backslash takes the next character as it is, a blank or a quote
            // included; inside single quotes it is an ordinary character.
            word += line[++i];
            inWord = true;
        } else if (c == ' ') {
            if (inWord) {
                words.push_back(word);
            }
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // A word is stored when a blank follows it, so one that runs to the end of the line has to be
    // stored here.
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

// Reads the bytes unchanged into one string; a missing file and an empty one both give an empty
// string.
std::string FileText(const fs::path& path) {
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

class SimCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run side by side in separate folders.
        // Ids come round again, so a leftover folder of the same name is removed before use.
        m_dir = fs::temp_directory_path() /
                ("qvz-sim-cli-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "work"); // no data file: a run ends after the model
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // qvz-sim with these arguments (the program's name first), in the test's folder.
    Ran Run(std::vector<std::string> args) { return Start(QVZ_SIM_PATH, std::move(args)); }

    // Waits for the child to end before reading its two output files, so both texts are complete.
    // The next call overwrites those files, which is why the texts are copied into the result.
    Ran Start(const char* program, std::vector<std::string> args) {
        const fs::path out = m_dir / "out.txt";
        const fs::path err = m_dir / "err.txt";
        // argv borrows the characters of args, so args must stay unchanged until the spawn. Taking
        // args by value gives the writable strings that the char* array needs.
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        // A child that reads standard input gets end of file at once instead of waiting on the
        // terminal.
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        Ran ran;
        pid_t pid = -1;
        // posix_spawn returns the error number itself and does not search PATH, so program must be
        // a path.
        const int spawned = ::posix_spawn(&pid, program, &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        // With no child there is nothing to wait for, and waitpid with a pid of -1 would mean any
        // child, so the call ends here with exitStatus still -1.
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << program;
            return ran;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ran.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ostringstream outText, errText;
        outText << std::ifstream(out).rdbuf();
        errText << std::ifstream(err).rdbuf();
        ran.out = outText.str();
        ran.err = errText.str();
        return ran;
    }

    std::string Work() const { return (m_dir / "work").string(); }
    std::string Transcript() const { return (m_dir / "t.jsonl").string(); }

    fs::path m_dir;
};

TEST_F(SimCommandLine, DefaultsAndEveryOptionAndTheLineThatRepeatsTheRun) {
    // The work folder holds no data file, so the command line is accepted but the run ends with 1;
    // a 2 would mean a usage error.
    const Ran defaults = Run({"qvz-sim", "--dir", Work(), "--transcript", Transcript()});
    EXPECT_EQ(defaults.exitStatus, 1) << defaults.err;
    // The defaults are spelled out in the repeat line, while the transcript path is left out, so
    // whoever repeats the run adds one.
    EXPECT_EQ(defaults.Again(), "qvz-sim --dir " + Work() +
                                    " --peer builtin --model NV10 --think-ms 1000 --lang en "
                                    "--ports both --idle-seconds 300 --max-seconds 7200");

    // The blanks and single quotes inside this command make the repeat line quote and escape it;
    // it has to come back as one word.
    const std::string peer = std::string(QVZ_FAKE_PEER_PATH) + " model 'N V'";
    const std::string log = (m_dir / "the log").string();
    const Ran all = Run(
        {"qvz-sim",      "--dir",          Work(),     "--peer-cmd",    peer, "--answers",
         "ok,cancel,ok", "--think-ms",     "250",      "--lang",        "ja", "--ports",
         "out",          "--idle-seconds", "9",        "--max-seconds", "99", "--max-real-seconds",
         "77",           "--close-at",     "500,3000", "--log",         log,  "--transcript",
         Transcript()});
    EXPECT_EQ(all.exitStatus, 1) << all.err;
    const std::string again = all.Again();
    for (const std::string& option : std::vector<std::string>{
             " --answers ok,cancel,ok", " --think-ms 250", " --lang ja", " --ports out",
             " --idle-seconds 9", " --max-seconds 99", " --max-real-seconds 77",
             " --close-at 500,3000", " --log '" + log + "'"}) {
        EXPECT_NE(again.find(option), std::string::npos) << option << " in " << again;
    }

    // The line reads back as the same run, the peer's quoting included.
    std::vector<std::string> words = Words(again);
    // Words 0 to 2 are qvz-sim, --dir and the folder, so the peer option and its value are words 3
    // and 4. The size check keeps that indexing in range.
    ASSERT_GE(words.size(), 5u);
    EXPECT_EQ(words[3], "--peer-cmd");
    EXPECT_EQ(words[4], peer);
    words.insert(words.end(), {"--transcript", Transcript()});
    const Ran repeated = Run(words);
    EXPECT_EQ(repeated.exitStatus, all.exitStatus) << repeated.err;
    EXPECT_EQ(repeated.Again(), again);
    // The close attempt is in the transcript; both runs went into the one log.
    EXPECT_NE(FileText(Transcript()).find(R"("event":"close_attempt")"), std::string::npos);
    const std::string logText = FileText(log);
    // The first header starts after 14 characters. A search from 15 passes over that match, so a
    // hit there shows that the second run added to the log instead of replacing it.
    EXPECT_EQ(logText.find(" QVZ Installer Ver. 1.20, run started "), 14u) << logText;
    EXPECT_NE(logText.find(" QVZ Installer Ver. 1.20, run started ", 15), std::string::npos)
        << logText;
}

// What follows `mark` on its line of `text`; empty when there is none.
std::string After(const std::string& text, const std::string& mark) {
    const size_t at = text.find(mark);
    if (at == std::string::npos) {
        return {};
    }
    const size_t from = at + mark.size();
    return text.substr(from, text.find('\n', from) - from);
}

// Tries seeds from 1 upwards until three have been replayed. Each seed must exit 0 even when it is
// then skipped, and each replay must give the same transcript as the simulation, byte for byte.
TEST_F(SimCommandLine, AFaultSimulationSeedReplaysFromItsPlan) {
    size_t replayed = 0;
    for (uint64_t seed = 1; seed <= 60 && replayed < 3; ++seed) {
        const std::string keep = (m_dir / ("seed-" + std::to_string(seed))).string();
        const std::string drawn = (m_dir / "drawn.jsonl").string();
        const Ran sim = Start(QVZ_FAULTSIM_PATH, {"qvz-faultsim", "--seed", std::to_string(seed),
                                                  "--keep", keep, "--transcript", drawn});
        ASSERT_EQ(sim.exitStatus, 0) << sim.out << sim.err;
        const std::string command = After(sim.out, "qvz-sim replay: ");
        if (command.empty() || After(sim.out, "faults as a plan: ").empty()) {
            continue; // qvz-sim's instrument cannot stand in for this one, or no faults
        }
        SCOPED_TRACE(command);
        std::vector<std::string> words = Words(command);
        const std::string replay = (m_dir / "replay.jsonl").string();
        // The replay writes to its own file, so the transcript drawn by the simulation is still
        // there to compare with.
        words.insert(words.end(), {"--transcript", replay});
        Run(words);
        EXPECT_EQ(FileText(replay), FileText(drawn));
        ++replayed;
    }
    // Without this count the test would pass having compared nothing, if the seeds ran out with
    // each one skipped.
    EXPECT_EQ(replayed, 3u);
}

TEST_F(SimCommandLine, UsageErrorsExitTwoAndHelpExitsZero) {
    // An entry can fail by its combination: --peer-cmd is accepted in the test above and --peer
    // builtin stands in the default repeat line, yet the two together are refused.
    const std::vector<std::vector<std::string>> bad = {
        {"--peer", "external"},
        {"--peer", "builtin", "--peer-cmd", "x"},
        {"--peer-cmd", "x", "--model", "NV20"},
        {"--peer-cmd", "x", "--faults", "drop"},
        {"--answers", "ok,maybe"},
        {"--lang", "de"},
        {"--ports", "all"},
        {"--think-ms", "-5"},
        {"--max-real-seconds", "0"},
        {"--close-at", "soon"},
        {"--habits", "seed=1,threads=9"},
        {"--dir", "/no/such/folder/anywhere"},
        {"--colour"},
        {"extra"},
    };
    // The loop takes a copy because the program's name is inserted at its front.
    for (std::vector<std::string> words : bad) {
        SCOPED_TRACE(words.back());
        words.insert(words.begin(), "qvz-sim");
        const Ran ran = Run(words);
        EXPECT_EQ(ran.exitStatus, 2);
        // One line, naming the program.
        EXPECT_EQ(ran.err.rfind("qvz-sim: ", 0), 0u) << ran.err;
        // The first newline being the last character means exactly one line. For empty text both
        // sides would be npos and agree, but the prefix check before this one fails then.
        EXPECT_EQ(ran.err.find('\n'), ran.err.size() - 1) << ran.err;
    }
    // Help is an answer, not an error, so it is looked for on standard output and the status is 0.
    const Ran help = Run({"qvz-sim", "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    for (const char* option :
         {"--dir", "--peer-cmd", "--faults", "--answers", "--think-ms", "--lang", "--ports",
          "--idle-seconds", "--max-seconds", "--max-real-seconds", "--close-at", "--log",
          "--transcript", "close_attempt", "REPLY <delay> <HEX>"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
}

} // namespace
} // namespace qvz
