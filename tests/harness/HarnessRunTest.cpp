/*
 * Starts the qvz-sim program as a real child process and judges it from outside, by its exit
 * status, its standard error and the transcript it writes as one JSON object per line. A fixture
 * gives each test its own directory, and its Run method starts the program, reads standard error
 * if asked, waits for the exit and only then parses the transcript. Tests then search the events
 * by kind, field and position. A second fixture adds a data file, so that a run can get past the
 * model name to a whole install. Two tests start the program themselves, because they need its pid
 * while it runs or several runs at once.
 */
#include "testing/samples/SampleData.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qvz {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Transcripts hold messages as upper-case hex without spaces, so these strings are compared as
// they stand.
constexpr const char* kModelRequest = "F07D5003000002F7";
constexpr const char* kDriverFailedEn = "Can't open \r\nNORVAK USB MIDI Driver.";
constexpr const char* kDriverFailedJa = "NORVAK USB MIDI Driver との\r\n接続に失敗しました。";

// What one run left behind. An exit status of -1 means that it could not be started or did not
// exit by itself.
struct SimRun {
    int exitStatus = -1;
    std::vector<Json> events;
    // The transcript's text, printed when a check fails and compared whole to show that two runs
    // are the same.
    std::string raw;
    std::string err;        // standard error, when captured
    bool errClosed = false; // every holder of its standard error had gone within the wait

    // Gives copies in transcript order. Each event must have an "event" field, since looking up an
    // absent key in a const Json is undefined.
    std::vector<Json> Of(const std::string& kind) const {
        std::vector<Json> found;
        for (const Json& e : events) {
            if (e["event"] == kind) {
                found.push_back(e);
            }
        }
        return found;
    }
    // Index of the first event at or after `from` with this kind and field value; -1 if none.
    int Find(const std::string& kind, const char* field, const std::string& value,
             int from = 0) const {
        // A `from` of -1 becomes the largest size_t, so the loop does not run and the answer is -1
        // again. Searches can therefore be chained, and a miss early on carries through to the
        // last index.
        for (size_t i = static_cast<size_t>(from); i < events.size(); ++i) {
            const Json& e = events[i];
            // The test for the field must come before the lookup, as events of other shapes may
            // lack it.
            if (e["event"] == kind && e.contains(field) && e[field] == value) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
};

class HarnessRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid and the test's name keep tests that run at the same time out of each other's
        // directories.
        m_dir = fs::temp_directory_path() /
                ("qvz-harness-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process that had the same pid earlier may have left its directory behind.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "work"); // no data file: the run ends after the model
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // With `captureErr`, standard error is read until no process holds it any more (at most
    // `errWaitMs`), as `qvz-sim ... 2>&1 | tail` would wait for it.
    SimRun Run(std::vector<std::string> args, const std::string& name = "run",
               bool captureErr = false, int errWaitMs = 120000) {
        const fs::path transcript = m_dir / (name + ".jsonl");
        // The program's name and the fixed options go in front, so a test passes only what is
        // special to it.
        args.insert(args.begin(), {QVZ_SIM_PATH, "--dir", (m_dir / "work").string(), "--transcript",
                                   transcript.string()});
        // These pointers lead into the strings of `args`, which must stay unchanged until the
        // spawn. The list ends with a null pointer, as posix_spawn requires.
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        SimRun run;
        int errPipe[2] = {-1, -1};
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        if (captureErr) {
            // With O_CLOEXEC the child gets the pipe only as its standard error. A stray second
            // copy of the write end would keep the pipe open after standard error had closed.
            EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
            posix_spawn_file_actions_adddup2(&files, errPipe[1], STDERR_FILENO);
        }
        pid_t pid = -1;
        const int spawned =
            ::posix_spawn(&pid, QVZ_SIM_PATH, &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        // This process must give up its own write end, or the read below would never see the end
        // of the pipe.
        if (captureErr) {
            ::close(errPipe[1]);
        }
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start qvz-sim";
            return run;
        }
        // Standard error is emptied before the wait for the exit: a child that filled the pipe
        // would block in its write and never exit.
        if (captureErr) {
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(errWaitMs);
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now());
                pollfd p{errPipe[0], POLLIN, 0};
                // Each poll gets only the time still left, so many small writes cannot stretch the
                // wait beyond `errWaitMs`. Running out of time leaves `errClosed` false.
                if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                    break;
                }
                char buffer[4096];
                const ssize_t n = ::read(errPipe[0], buffer, sizeof buffer);
                if (n <= 0) {
                    // A read of 0 bytes means that the last write end is closed; a negative result
                    // is an error and proves nothing.
                    run.errClosed = n == 0;
                    break;
                }
                run.err.append(buffer, static_cast<size_t>(n));
            }
            ::close(errPipe[0]);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Death by a signal gives -1, which matches none of the statuses the tests expect.
        run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // The transcript is read after the exit, when nothing more can be added by the program. A
        // file that is not there gives no events, and a line that is not JSON throws and fails the
        // test.
        std::ifstream in(transcript, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            run.raw += line + "\n";
            run.events.push_back(Json::parse(line));
        }
        return run;
    }

    fs::path m_dir;
};

TEST_F(HarnessRun, MissingPortShowsTheDriverMessageOnceAndExitsOne) {
    struct Case {
        const char* ports;
        const char* lang;
        const char* text;
    };
    const Case cases[] = {{"none", "en", kDriverFailedEn},
                          {"in", "en", kDriverFailedEn},
                          {"out", "en", kDriverFailedEn},
                          {"none", "ja", kDriverFailedJa}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ports) + " " + c.lang);
        const SimRun run = Run({"--ports", c.ports, "--lang", c.lang});
        EXPECT_EQ(run.exitStatus, 1);
        int driverBoxes = 0;
        for (const Json& box : run.Of("box")) {
            // Boxes are counted rather than searched for, so a message shown twice fails as surely
            // as one not shown.
            driverBoxes += box["text"] == c.text ? 1 : 0;
        }
        EXPECT_EQ(driverBoxes, 1);
        EXPECT_TRUE(run.Of("send").empty());
        // This has to stop the test, since back() on an empty vector is undefined.
        ASSERT_FALSE(run.events.empty());
        EXPECT_EQ(run.events.back()["event"], "end");
        EXPECT_EQ(run.events.back()["reason"], "closed");
    }
}

TEST_F(HarnessRun, BuiltinRunOpensAndReachesTheModelNameDeterministically) {
    const SimRun run = Run({"--peer", "builtin"});
    // The work directory has no data file, so even a good run ends with 1 here.
    EXPECT_EQ(run.exitStatus, 1);
    const std::vector<Json> boxes = run.Of("box");
    ASSERT_GE(boxes.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(boxes[i]["icon"], "information");
        EXPECT_EQ(boxes[i]["buttons"], "okcancel");
        EXPECT_EQ(boxes[i]["answer"], "ok");
        // The times are virtual and exact: 0, 1000, 2000 and 3000.
        EXPECT_EQ(boxes[i]["t"], 1000 * i); // each answered after the default think time
    }
    // Each search starts where the last one ended, so the three events must come in this order.
    const int start = run.Find("status", "text", "Start QVZ Install.");
    const int request = run.Find("send", "hex", kModelRequest, start);
    const int name = run.Find("status", "text", "Receive  Model Name.", request);
    ASSERT_GE(start, 0) << run.raw;
    ASSERT_GT(request, start) << run.raw;
    ASSERT_GT(name, request) << run.raw;
    bool replied = false;
    // The reply has to lie between the request and the status line; one that came later would not
    // explain the model name.
    for (int i = request; i < name; ++i) {
        const Json& e = run.events[static_cast<size_t>(i)];
        replied |=
            e["event"] == "receive" && e["hex"].get<std::string>().rfind("F07D5003000042", 0) == 0;
    }
    EXPECT_TRUE(replied) << run.raw;
    EXPECT_EQ(run.events.back()["event"], "end");

    // The second run has its own transcript name, and its text must match byte for byte, times
    // included.
    EXPECT_EQ(Run({"--peer", "builtin"}, "again").raw, run.raw);
}

TEST_F(HarnessRun, PeerCommandSpeaksTheLineProtocol) {
    const fs::path log = m_dir / "peer.log";
    const std::string peer = std::string(QVZ_FAKE_PEER_PATH) + " model NV10 " + log.string();
    const SimRun run = Run({"--peer-cmd", peer});
    EXPECT_EQ(run.exitStatus, 1) << run.raw;

    const int request = run.Find("send", "hex", kModelRequest);
    ASSERT_GE(request, 0) << run.raw;
    // The peer gives its delays from the SEND, so all times below are counted from this one.
    const uint64_t sentAt = run.events[static_cast<size_t>(request)]["t"];
    // The split reply arrives as two buffers at their delays, and still makes one reply.
    const int head = run.Find("receive", "hex", "F07D5003000042", request);
    // 4E563130 is "NV10" in ASCII, and F7 closes the message whose head came 2 ms earlier.
    const int tail = run.Find("receive", "hex", "4E563130F7", head);
    ASSERT_GT(head, request) << run.raw;
    ASSERT_GT(tail, head) << run.raw;
    EXPECT_EQ(run.events[static_cast<size_t>(head)]["t"], sentAt + 5);
    EXPECT_EQ(run.events[static_cast<size_t>(tail)]["t"], sentAt + 7);
    EXPECT_GT(run.Find("status", "text", "Receive  Model Name.", tail), tail) << run.raw;
    const std::vector<Json> changes = run.Of("device_change");
    // The peer unplugs and replugs only at its first model request, so there is one change for
    // each and no more, even if the request is repeated.
    ASSERT_EQ(changes.size(), 2u) << run.raw;
    EXPECT_EQ(changes[0]["t"], sentAt + 50);
    EXPECT_EQ(changes[1]["t"], sentAt + 80);

    // Every message reached the peer as a SEND with its time, then QUIT.
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "SEND " + std::to_string(sentAt) + " " + kModelRequest);
    EXPECT_EQ(lines.back(), "QUIT");
    // Without the closing QUIT, the log must have one line for each message in the transcript.
    EXPECT_EQ(lines.size() - 1, run.Of("send").size());
}

TEST_F(HarnessRun, BrokenPeerEndsTheRunWithExitTwo) {
    for (const std::string& peer :
         {std::string(QVZ_FAKE_PEER_PATH) + " garbage", std::string(QVZ_FAKE_PEER_PATH) + " exit",
          std::string("/no/such/peer/program")}) {
        SCOPED_TRACE(peer);
        const SimRun run = Run({"--peer-cmd", peer});
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_TRUE(run.Of("end").empty()); // the run did not end: it was broken off
    }
}

// Peers that mean harm: each is ended with exit status 2 and a line that says why, within the
// bridge's bounds, and nothing of the peer outlives the run.
TEST_F(HarnessRun, HostilePeersEndTheRunWithExitTwoAndSayWhy) {
    const std::string fake = QVZ_FAKE_PEER_PATH;
    // `why` is matched as a part of standard error, so it may stop short of a detail such as the
    // length limit.
    struct Case {
        std::string peer;
        std::vector<std::string> options;
        std::string why;
    };
    // The silent peer would hold the run until its real-time limit, so that case sets the limit to
    // one second.
    const Case cases[] = {
        {fake + " endless",
         {},
         "qvz-sim: peer failure: the peer sent more than 1024 lines in answer to one message "
         "without its DONE"},
        {fake + " longline", {}, "qvz-sim: peer failure: the peer sent a line longer than "},
        {fake + " garbage",
         {},
         "qvz-sim: peer failure: the peer sent a line not of the protocol: \"HELLO THERE\""},
        {fake + " silent",
         {"--max-real-seconds", "1"},
         "qvz-sim: peer failure: the run passed its real-time limit of 1 s waiting for the peer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peer);
        std::vector<std::string> args = {"--peer-cmd", c.peer};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const SimRun run = Run(args, "hostile", true);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
        // The peer shares this standard error, so the end of the pipe shows that no process
        // holding it is left.
        EXPECT_TRUE(run.errClosed) << run.err;
        EXPECT_TRUE(run.Of("end").empty());
    }
}

TEST_F(HarnessRun, APeerThatIgnoresQuitAndWhatItLeftRunningEndWithTheRun) {
    const std::string fake = QVZ_FAKE_PEER_PATH;
    // Both hold the harness's standard error; neither leaves on QUIT or SIGTERM.
    const SimRun run =
        Run({"--peer-cmd", fake + " linger & exec " + fake + " deaf NV10"}, "deaf", true);
    EXPECT_EQ(run.exitStatus, 1) << run.err; // the model came; no data file
    EXPECT_TRUE(run.errClosed) << run.err;
    EXPECT_GE(run.Find("status", "text", "Receive  Model Name."), 0) << run.raw;
}

// Pids a fake peer wrote, once all of them are there.
std::vector<pid_t> WaitForPids(const fs::path& path, size_t count) {
    std::vector<pid_t> pids;
    // Waits about ten seconds at most, 1000 turns of 10 ms. It may return fewer pids than asked
    // for, so callers check the count.
    for (int i = 0; i < 1000 && pids.size() < count; ++i) {
        // Each turn reads the file from its start, so pids kept from the last turn would be
        // counted twice.
        pids.clear();
        std::ifstream in(path);
        for (long pid = 0; in >> pid;) {
            pids.push_back(static_cast<pid_t>(pid));
        }
        if (pids.size() < count) {
            ::usleep(10000);
        }
    }
    return pids;
}

// Whether the process is gone (no zombie left either) within a few seconds.
bool Gone(pid_t pid) {
    // 500 turns of 10 ms allow about five seconds.
    for (int i = 0; i < 500; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            return true;
        }
        // The name in parentheses may itself contain spaces or parentheses, so the last one is
        // taken. The state letter stands two places after it, as the Z in "123 (name) Z".
        const size_t close = line.rfind(')');
        if (close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z') {
            return true; // dead, waiting for a parent that is not the harness
        }
        ::usleep(10000);
    }
    return false;
}

// A peer's children that leave its process group (setsid, setpgid) and hold the harness's
// standard error end with the run: none outlives it, and a pipeline is not kept open.
TEST_F(HarnessRun, APeersDescendantsThatLeaveItsGroupEndWithTheRun) {
    const fs::path pids = m_dir / "pids";
    // The processes that left the group would stay for ten minutes, so a pipe that closes within
    // 20 seconds cannot be due to their leaving by themselves.
    const SimRun run =
        Run({"--peer-cmd", std::string(QVZ_FAKE_PEER_PATH) + " escape " + pids.string()}, "escape",
            true, 20000);
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_TRUE(run.errClosed) << run.err;
    const std::vector<pid_t> started = WaitForPids(pids, 3);
    // The three are the peer, its child in a new session and that child's own child in a new
    // group.
    ASSERT_EQ(started.size(), 3u);
    for (const pid_t pid : started) {
        EXPECT_TRUE(Gone(pid)) << pid;
    }
}

// Every signal that stops the harness and that it can catch ends the peer and whatever the
// peer started, then stops the harness as it would have.
TEST_F(HarnessRun, EverySignalThatStopsTheHarnessEndsThePeerAndWhatItStarted) {
    // The limit is inherited by each program started below and stays in force for the rest of this
    // test process.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore); // SIGQUIT, SIGABRT and SIGXCPU would leave one
    for (const int signal : {SIGQUIT, SIGXCPU, SIGABRT, SIGUSR1, SIGTERM, SIGRTMIN + 1}) {
        SCOPED_TRACE(signal);
        // Peers append to their pid file. With one file for all signals, the second round would
        // find three old pids at once and send its signal too early.
        const fs::path pids = m_dir / ("pids-" + std::to_string(signal));
        // Run would block until the exit, so the program is started here directly. The silent peer
        // keeps it waiting, and 120 seconds is far beyond the ten that the pids may take.
        std::vector<std::string> args = {QVZ_SIM_PATH,
                                         "--dir",
                                         (m_dir / "work").string(),
                                         "--peer-cmd",
                                         std::string(QVZ_FAKE_PEER_PATH) + " escape-silent " +
                                             pids.string(),
                                         "--max-real-seconds",
                                         "120"};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        pid_t sim = -1;
        ASSERT_EQ(::posix_spawn(&sim, QVZ_SIM_PATH, nullptr, nullptr, argv.data(), environ), 0);
        // The signal must wait until all three processes exist, or the test could pass without
        // having had anything to end.
        const std::vector<pid_t> started = WaitForPids(pids, 3);
        ::kill(sim, signal);
        int status = 0;
        // The program is reaped before the count of pids is checked, so a failed check leaves no
        // zombie.
        ASSERT_EQ(::waitpid(sim, &status, 0), sim);
        // An ordinary exit is not enough: the parent must see death by the very signal that was
        // sent.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        ASSERT_EQ(started.size(), 3u);
        for (const pid_t pid : started) {
            EXPECT_TRUE(Gone(pid)) << pid;
        }
    }
}

TEST_F(HarnessRun, OptionsReachTheRun) {
    const SimRun cancelled = Run({"--answers", "cancel", "--think-ms", "50"}, "cancelled");
    EXPECT_EQ(cancelled.exitStatus, 1);
    // The first cancel ends the run, so the other three opening boxes never appear.
    ASSERT_EQ(cancelled.Of("box").size(), 1u) << cancelled.raw;
    EXPECT_EQ(cancelled.Of("box")[0]["answer"], "cancel");
    EXPECT_TRUE(cancelled.Of("send").empty());

    const SimRun limited = Run({"--max-seconds", "2"}, "limited");
    EXPECT_EQ(limited.exitStatus, 1);
    ASSERT_FALSE(limited.events.empty());
    EXPECT_EQ(limited.events.back()["reason"], "limit");
    // The limit counts virtual time, so two seconds end the run at exactly 2000.
    EXPECT_EQ(limited.events.back()["t"], 2000);

    // The builtin instrument takes its model and fault plan; the idle rule then ends the run.
    const SimRun silent = Run({"--model", "NV20", "--faults", "model#*:drop"}, "silent");
    EXPECT_EQ(silent.exitStatus, 1);
    EXPECT_GE(silent.Find("box", "text", "Time Out."), 0) << silent.raw;
    EXPECT_EQ(silent.events.back()["reason"], "idle");
    const SimRun named = Run({"--model", "NV20"}, "named");
    // 4E563230 is "NV20" in ASCII; the builtin instrument sends the reply in one piece, unlike the
    // fake peer.
    EXPECT_GE(named.Find("receive", "hex", "F07D50030000424E563230F7"), 0) << named.raw;

    // A fault plan that cannot be understood gives 2, the same status as a broken peer.
    EXPECT_EQ(Run({"--faults", "model#1:explode"}, "badplan").exitStatus, 2);
}

} // namespace
} // namespace qvz

namespace qvz {
namespace {

// Virtual milliseconds as the outcome line writes them: "7.672 s".
std::string TimeText(uint64_t ms) {
    // Adding 1000 keeps the leading zeros: for 7005 ms the remainder 5 becomes "1005", and without
    // its first digit "005", which gives "7.005 s".
    const std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    return std::to_string(ms / 1000) + "." + fraction + " s";
}

// Adds a packed sample to the work directory, so a run can install it and exit with 0.
class HarnessInstall : public HarnessRun {
protected:
    void SetUp() override {
        // The base goes first because it empties the directory and creates "work", where the
        // sample is written.
        HarnessRun::SetUp();
        SampleOptions options;
        // A small entry keeps the many runs of these tests short.
        options.entryKiB = 8;
        const std::vector<uint8_t> file = PackSample(MakeSample("NV1X.qvz", options));
        std::ofstream out(m_dir / "work" / "NV1X.qvz", std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
    }
};

TEST_F(HarnessInstall, SampleInstallsWholeAndFaultsShowTheFailurePaths) {
    const SimRun whole = Run({"--peer", "builtin"}, "whole", true);
    EXPECT_EQ(whole.exitStatus, 0);
    ASSERT_FALSE(whole.Of("box").empty());
    EXPECT_EQ(whole.Of("box").back()["text"],
              "Installation is completed.\r\nPlease turn the power switch of the instrument off.");
    // The outcome in one line, before the line that repeats the run.
    const std::string completed =
        "qvz-sim: completed: \"Installation is completed. Please turn "
        "the power switch of the instrument off.\" at " +
        TimeText(whole.Of("box").back()["t"]) + "; " + std::to_string(whole.Of("send").size()) +
        " messages sent; the window closed at " + TimeText(whole.Of("end").back()["t"]) + "\n";
    // Only the start is compared, since another line follows. The box breaks its text with "\r\n"
    // where this line has a single space.
    EXPECT_EQ(whole.err.substr(0, completed.size()), completed) << whole.err;

    struct Case {
        const char* faults;
        const char* text;
        const char* icon;
    };
    // Each fault leads to a different last box: a bad status to the stop box, four resends to the
    // communication error, and writes never answered to the time-out.
    const Case cases[] = {
        {"header#1:status=00", "Error!!\n\r Pleas Close This Application.", "stop"},
        {"packet#1:resend=4", "Communication error!", "exclamation"},
        {"write#*:drop", "Time Out.", "exclamation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        const SimRun run = Run({"--peer", "builtin", "--faults", c.faults}, "faults", true);
        EXPECT_EQ(run.exitStatus, 1);
        ASSERT_FALSE(run.Of("box").empty());
        EXPECT_EQ(run.Of("box").back()["text"], c.text);
        EXPECT_EQ(run.Of("box").back()["icon"], c.icon);
        EXPECT_TRUE(run.err.starts_with("qvz-sim: did not complete: \"")) << run.err;
    }
}

std::vector<std::string> FileLines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Six runs at once into one log that older runs have nearly filled: the log keeps its cap,
// and every run its header, its lines whole, in order and tagged, its model, data file and
// ending.
TEST_F(HarnessInstall, RunsAtOnceShareTheLogWithEveryLineWholeAndTagged) {
    // This larger sample replaces the one from SetUp.
    SampleOptions options;
    options.entryKiB = 256; // runs long enough to overlap
    const std::vector<uint8_t> file = PackSample(MakeSample("NV1X.qvz", options));
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before any run opens it.
    std::ofstream(m_dir / "work" / "NV1X.qvz", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    const fs::path log = m_dir / "shared.log";
    {
        std::ofstream old(log, std::ios::binary);
        // 20 times 520 lines of 100 bytes make 1,040,000 bytes, and the headers add 370. Of the
        // 1,048,576 bytes allowed, 8,206 are left for six new runs.
        for (int run = 0; run < 20; ++run) {
            old << "=== old run " << run << " ===\n";
            for (int line = 0; line < 520; ++line) {
                old << std::string(99, 'x') << "\n";
            }
        }
    }
    std::vector<pid_t> sims;
    // All six are started before the first is waited for, so that they can overlap.
    for (int i = 0; i < 6; ++i) {
        std::vector<std::string> args = {QVZ_SIM_PATH,
                                         "--dir",
                                         (m_dir / "work").string(),
                                         "--log",
                                         log.string(),
                                         "--transcript",
                                         (m_dir / ("run" + std::to_string(i))).string()};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(::posix_spawn(&pid, QVZ_SIM_PATH, nullptr, nullptr, argv.data(), environ), 0);
        sims.push_back(pid);
    }
    for (const pid_t pid : sims) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_LE(fs::file_size(log), 1024u * 1024u);
    std::map<std::string, std::vector<std::string>> runs; // by tag, the lines in order
    for (const std::string& line : FileLines(log)) {
        // A header has its tag of ten characters after "=== ", at position 4; other lines begin
        // with the tag, and their text starts at 11, after a space.
        if (line.starts_with("=== [")) {
            runs[line.substr(4, 10)].push_back(line);
        } else if (line.starts_with("[")) {
            // The header must have come first. count() is used because the [] below would quietly
            // create an entry for an unknown tag.
            ASSERT_TRUE(runs.count(line.substr(0, 10))) << "a line of no run: " << line;
            runs[line.substr(0, 10)].push_back(line.substr(11));
        } else {
            // Whatever has no tag must be a whole old line, so one cut in two or mixed with
            // another fails here.
            EXPECT_TRUE(line.starts_with("=== old run") || line == std::string(99, 'x')) << line;
        }
    }
    // Two runs with the same tag would fall into one entry and make the count too small.
    ASSERT_EQ(runs.size(), 6u);
    for (const auto& [tag, lines] : runs) {
        SCOPED_TRACE(tag);
        EXPECT_NE(lines.front().find("QVZ Installer Ver. 1.20, run started"), std::string::npos);
        double last = 0;
        std::set<std::string> texts;
        for (size_t i = 1; i < lines.size(); ++i) {
            // stod takes the number at the front and stops at the text: "7.672 window closed"
            // gives 7.672, and the text kept below is "window closed". Equal times are allowed,
            // but none may go back.
            const double seconds = std::stod(lines[i]);
            EXPECT_GE(seconds, last) << lines[i];
            last = seconds;
            texts.insert(lines[i].substr(lines[i].find_first_not_of(" 0123456789.")));
        }
        const std::string dataFile = "data file \"" + (m_dir / "work" / "NV1X.qvz").string() + "\"";
        // The set holds whole texts, so these must match to the last character.
        for (const std::string& text : {std::string("model \"NV10\""), dataFile,
                                        std::string("ending: completed (exit status 0)")}) {
            EXPECT_TRUE(texts.count(text)) << text;
        }
        EXPECT_TRUE(lines.back().ends_with(" window closed")) << lines.back();
    }
}

// A FIFO at the log's path: the run goes on without a log, and one line says why.
TEST_F(HarnessInstall, AFifoForTheLogCostsTheRunNothing) {
    const fs::path fifo = m_dir / "fifo.log";
    // Opening a FIFO to write normally blocks until someone reads it. Nobody does here, so a run
    // that simply opened its log would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const SimRun run = Run({"--log", fifo.string()}, "fifo", true);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.err.find("qvz-sim: the install log " + fifo.string() +
                           " is a FIFO, not a regular file: nothing was logged\n"),
              std::string::npos)
        << run.err;
}

// Files the harness and the fault simulation write replace a link planted where they go,
// and never write through it.
TEST_F(HarnessInstall, TranscriptsAndKeptDataFilesReplaceAPlantedLink) {
    const fs::path victim = m_dir / "victim.txt";
    std::ofstream(victim) << "the victim's own words\n";
    const fs::path keep = m_dir / "keep";
    fs::create_directories(keep);
    // The names cover both transcripts and the data files in the keep directory, and every link
    // leads to the same file.
    for (const fs::path& link :
         {m_dir / "run.jsonl", keep / "NV1X.qvz", keep / "NV2X.qvz", keep / "NV3X.qvz",
          keep / "NV4X.qvz", keep / "NV5X.qvz", keep / "NV60.qvz", keep / "NV70.qvz",
          keep / "NV80.qvz", keep / "NV90.qvz", m_dir / "t.jsonl"}) {
        fs::create_symlink(victim, link);
    }
    EXPECT_EQ(Run({}, "run").exitStatus, 0); // its transcript is run.jsonl
    // The command goes through a shell, which handles the redirection that keeps its output out of
    // the test's.
    const std::string faultsim = std::string(QVZ_FAULTSIM_PATH) + " --seed 3 --keep " +
                                 keep.string() + " --transcript " + (m_dir / "t.jsonl").string() +
                                 " >/dev/null 2>&1";
    EXPECT_EQ(std::system(faultsim.c_str()), 0);
    std::ostringstream words;
    words << std::ifstream(victim).rdbuf();
    EXPECT_EQ(words.str(), "the victim's own words\n");
    // symlink_status looks at the link itself. A plain check of the path would follow a link still
    // in place and pass, because the victim is a regular file too.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(m_dir / "run.jsonl")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(m_dir / "t.jsonl")));
}

} // namespace
} // namespace qvz
