#include "log/LogFile.h"
#include "log/InstallLog.h"
#include "log/LogRuns.h"
#include "tests/log/MemoryLogStore.h"
#include "text/EscapedText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace qvz {
namespace {

using test::MemoryLogFile;
using test::MemoryLogStore;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

size_t CountStarting(const std::vector<std::string>& lines, const std::string& start) {
    return static_cast<size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); }));
}

class LogFileTest : public ::testing::Test {
protected:
    std::unique_ptr<ILogStore> Store() { return std::make_unique<MemoryLogStore>(m_file); }
    std::vector<std::string> FileLines() const { return Lines(m_file->bytes); }
    // Earlier runs, ended, of `linesPerRun` lines of 100 bytes each, as runs before tags wrote
    // them.
    void WriteOldRuns(int runs, int linesPerRun) {
        for (int run = 0; run < runs; ++run) {
            m_file->bytes += "=== run " + std::to_string(run) + " ===\n";
            for (int line = 0; line < linesPerRun; ++line) {
                m_file->bytes += std::string(99, 'o') + "\n";
            }
        }
    }

    std::shared_ptr<MemoryLogFile> m_file = std::make_shared<MemoryLogFile>();
};

TEST_F(LogFileTest, EachRunIsAppendedTaggedBehindTheOnesBefore) {
    std::vector<std::string> tags;
    for (const char* header : {"first ===", "second ==="}) {
        LogFile log;
        ASSERT_TRUE(log.Open(Store(), header));
        log.Append("one");
        log.Append("two\r\nstill two", LogWeight::Detail); // no line of its own
        tags.push_back(log.Tag());
    }
    ASSERT_NE(tags[0], tags[1]);
    EXPECT_EQ(m_file->bytes, "=== " + tags[0] + " first ===\n" + tags[0] + " one\n" + tags[0] +
                                 " two\\r\\nstill two\n=== " + tags[1] + " second ===\n" + tags[1] +
                                 " one\n" + tags[1] + " two\\r\\nstill two\n");
}

TEST_F(LogFileTest, ALongLineIsCutWhereACharacterStartsAndSaysSo) {
    LogFile log;
    ASSERT_TRUE(log.Open(Store(), "run ==="));
    // The cut falls inside the second character.
    const std::string name = std::string(LogFile::kMaxLineBytes - 40 - 11 - 4, 'n') +
                             "タイムアウト" + std::string(1100 * 1024, 'x'); // a 1.1 MB entry name
    log.Append(name);
    const std::vector<std::string> lines = FileLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_LE(lines[1].size(), LogFile::kMaxLineBytes);
    EXPECT_NE(lines[1].find(" more bytes)"), std::string::npos) << lines[1];
    // No character is split: what is left of the Japanese text is whole.
    EXPECT_NE(lines[1].find("\xE3"), std::string::npos);
    EXPECT_TRUE(HasNoControls(lines[1])) << lines[1];
}

TEST_F(LogFileTest, OnlyAsManyEndedRunsGoAsTheLinesNeed) {
    WriteOldRuns(20, 520); // 20 runs of about 52 KB: just under the cap
    const std::string before = m_file->bytes;
    LogFile log;
    ASSERT_TRUE(log.Open(Store(), "now ==="));
    for (int i = 0; i < 1000; ++i) {
        log.Append("line " + std::to_string(i) + " " + std::string(60, '.'), LogWeight::Detail);
    }
    log.Append("ending", LogWeight::Ending);
    EXPECT_LE(m_file->bytes.size(), LogFile::kCapBytes);
    const std::vector<std::string> lines = FileLines();
    // Whole runs from the front, the newest kept, this run complete behind them.
    ASSERT_TRUE(lines.front().starts_with("=== run ")) << lines.front();
    const int firstKept = std::stoi(lines.front().substr(8));
    EXPECT_EQ(CountStarting(lines, "=== run 19 ==="), 1u);
    EXPECT_EQ(lines.back(), log.Tag() + " ending");
    EXPECT_EQ(CountStarting(lines, log.Tag() + " line "), 1000u);
    EXPECT_EQ(m_file->bytes.substr(0, m_file->bytes.find("=== [")),
              before.substr(before.find("=== run " + std::to_string(firstKept) + " ===")));
    // What went is what the run's 75 KB needed, and the slack, in whole runs: no more.
    const uint64_t dropped = before.size() + log.RunBytes() - m_file->bytes.size();
    EXPECT_GE(dropped, log.RunBytes());
    EXPECT_LE(dropped, log.RunBytes() + LogFile::kDropSlackBytes + 2 * 52 * 1024);
}

// Four runs at once, their lines interleaved, on a file full of older runs: each keeps its
// header, every line and its ending; older runs go for them, never a running one.
TEST_F(LogFileTest, RunsAtOnceKeepTheCapAndEachOthersLines) {
    WriteOldRuns(20, 520);
    std::vector<std::unique_ptr<LogFile>> runs;
    for (int i = 0; i < 4; ++i) {
        runs.push_back(std::make_unique<LogFile>());
        ASSERT_TRUE(runs.back()->Open(Store(), "run " + std::to_string(i) + " ==="));
    }
    for (int line = 0; line < 1500; ++line) {
        for (auto& run : runs) {
            run->Append("> request " + std::to_string(line) + std::string(40, '.'),
                        LogWeight::Detail);
            EXPECT_LE(m_file->bytes.size(), LogFile::kCapBytes);
        }
    }
    for (auto& run : runs) {
        run->Append("window closed", LogWeight::Ending);
    }
    const std::vector<std::string> lines = FileLines();
    for (int i = 0; i < 4; ++i) {
        const std::string& tag = runs[static_cast<size_t>(i)]->Tag();
        EXPECT_EQ(CountStarting(lines, "=== " + tag + " run " + std::to_string(i)), 1u);
        EXPECT_EQ(CountStarting(lines, tag + " > request "), 1500u);
        EXPECT_EQ(CountStarting(lines, tag + " window closed"), 1u);
    }
    // Every line belongs to a run whose header is in the file.
    for (const std::string& line : lines) {
        EXPECT_TRUE(line.starts_with("=== ") || line.starts_with("[") ||
                    line == std::string(99, 'o'))
            << line;
    }
}

TEST_F(LogFileTest, ARunningRunIsNeverDroppedEvenWhenOldest) {
    LogFile running;
    ASSERT_TRUE(running.Open(Store(), "running ==="));
    running.Append("first line");
    for (int run = 0; run < 40; ++run) { // later runs that start, fill and end
        LogFile later;
        ASSERT_TRUE(later.Open(Store(), "later " + std::to_string(run) + " ==="));
        for (int line = 0; line < 400; ++line) {
            later.Append(std::string(100, 'l'), LogWeight::Detail);
        }
    }
    running.Append("last line", LogWeight::Ending);
    const std::vector<std::string> lines = FileLines();
    EXPECT_LE(m_file->bytes.size(), LogFile::kCapBytes);
    EXPECT_EQ(lines.front(), "=== " + running.Tag() + " running ===");
    EXPECT_EQ(lines[1], running.Tag() + " first line");
    EXPECT_EQ(lines.back(), running.Tag() + " last line");
    EXPECT_LT(CountStarting(lines, "=== "), 41u); // ended ones went
}

// A flood of lines the run repeats (entry after entry of a hostile script) fills only the
// run's share: older runs keep the rest, and the ending still comes.
TEST_F(LogFileTest, ARunsRepeatedLinesGiveWayBeforeItsEnding) {
    WriteOldRuns(9, 1000); // 9 runs of 100 KB
    LogFile log;
    ASSERT_TRUE(log.Open(Store(), "flood ==="));
    for (int i = 0; i < 5000; ++i) {
        log.Append("> request " + std::string(100, 'r'), LogWeight::Detail);
    }
    for (int i = 0; i < 40000; ++i) {
        log.Append("slot 0: \"a\", 1 bytes");
    }
    log.Append("time-out: no reply", LogWeight::Ending);
    log.Append("ending: time-out", LogWeight::Ending);
    log.Append("box stop: \"Time Out.\"", LogWeight::Ending);
    log.Append("window closed", LogWeight::Ending);
    const std::vector<std::string> lines = FileLines();
    EXPECT_LE(m_file->bytes.size(), LogFile::kCapBytes);
    EXPECT_LE(log.RunBytes(), LogFile::kRunCapBytes);
    // Older runs keep the rest, but for the slack and one run of 100 KB.
    EXPECT_GE(m_file->bytes.size() - log.RunBytes(),
              LogFile::kCapBytes - LogFile::kRunCapBytes - LogFile::kDropSlackBytes - 100 * 1024);
    EXPECT_EQ(CountStarting(lines, log.Tag() + "           (the log is full: this run's requests"),
              1u);
    EXPECT_EQ(CountStarting(lines, log.Tag() + "           (the log is full: of this run only"),
              1u);
    const std::vector<std::string> ending(lines.end() - 5, lines.end());
    EXPECT_EQ(ending, (std::vector<std::string>{
                          log.Tag() + "           (the log is full: of this run only its ending is "
                                      "logged from here)",
                          log.Tag() + " time-out: no reply", log.Tag() + " ending: time-out",
                          log.Tag() + " box stop: \"Time Out.\"", log.Tag() + " window closed"}));
}

TEST_F(LogFileTest, BytesOfNoRunGoFirst) {
    m_file->bytes = std::string(600 * 1024, 'g') + "\n";
    WriteOldRuns(1, 10);
    m_file->bytes += "[0badc0de] a line of a run that has ended and whose header went\n";
    LogFile log;
    ASSERT_TRUE(log.Open(Store(), "now ==="));
    log.Append(std::string(LogFile::kMaxLineBytes - 20, 'n'));
    for (int i = 0; i < 600; ++i) {
        log.Append(std::string(900, 'n'));
    }
    const std::vector<std::string> lines = FileLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "=== run 0 ===");
    EXPECT_EQ(CountStarting(lines, "[0badc0de]"), 0u);
    EXPECT_LE(m_file->bytes.size(), LogFile::kCapBytes);
}

// Another run keeping the lock costs this run those lines, never a wait past the store's
// bound; the next line says how many went.
TEST_F(LogFileTest, ALockThatCannotBeHadCostsTheLinesNotTheRun) {
    LogFile log;
    ASSERT_TRUE(log.Open(Store(), "run ==="));
    m_file->lockHeldElsewhere = true;
    log.Append("lost one");
    log.Append("lost two", LogWeight::Detail);
    EXPECT_TRUE(log.Writing());
    m_file->lockHeldElsewhere = false;
    log.Append("back");
    EXPECT_EQ(FileLines(), (std::vector<std::string>{
                               "=== " + log.Tag() + " run ===",
                               log.Tag() + "           (2 lines not logged: another run held "
                                           "the log)",
                               log.Tag() + " back"}));
}

// Nothing reaches the caller: no exception, no error, only a log that is not written.
TEST_F(LogFileTest, AStoreThatFailsIsGivenUpQuietly) {
    LogFile none;
    EXPECT_FALSE(none.Open(nullptr, "run ==="));
    none.Append("line");
    m_file->failWrites = true;
    LogFile failing;
    EXPECT_FALSE(failing.Open(Store(), "run ==="));
    m_file->failWrites = false;
    LogFile later;
    ASSERT_TRUE(later.Open(Store(), "run ==="));
    m_file->failWrites = true;
    later.Append("line");
    EXPECT_FALSE(later.Writing());
    EXPECT_EQ(FileLines().size(), 1u);

    InstallLog install;
    install.Start(nullptr, "program", "now", [] { return 0u; });
    EXPECT_FALSE(install.Active());
    install.Note("still fine");
    install.TimeOut(5000);
}

TEST(LogQuoted, KeepsTextReadableOnOneLine) {
    EXPECT_EQ(LogQuoted("Error!!\n\r Pleas"), "\"Error!!\\n\\r Pleas\"");
    EXPECT_EQ(LogQuoted("a \"b\" \\ c"), "\"a \\\"b\\\" \\\\ c\"");
    EXPECT_EQ(LogQuoted(std::string("\x01\x7F\x9B", 3)), "\"\\x01\\x7F\\x9B\"");
    EXPECT_EQ(LogQuoted("x\xC2\x9B"
                        "31m\xE2\x80\xAE"),
              "\"x\\u009B31m\\u202E\"");
    EXPECT_EQ(LogQuoted("タイムアウト"), "\"タイムアウト\"");
}

// Old runs, runs of now, lines whose run has gone: what a drop keeps.
TEST(KeepRuns, KeepsRunningRunsAndTheNewestEndedOnesWhole) {
    const std::string tail = "ial line of a run before\n"
                             "=== legacy ===\n"
                             "untagged line\n"
                             "=== [00000001] one ===\n"
                             "[00000002] orphan of a run that still runs\n"
                             "[00000001] line of one\n"
                             "=== [00000003] three ===\n"
                             "[00000009] orphan of a run that ended\n"
                             "[00000003] line of three\n"
                             "[00000001] line of one again\n"
                             "[00000003] a line that never ended";
    RunsToKeep rules;
    rules.ownTag = 3;
    rules.isLive = [](uint32_t tag) { return tag == 2; };
    rules.limitBytes = 1000;
    EXPECT_EQ(KeepRuns(tail, true, rules),
              "=== legacy ===\nuntagged line\n=== [00000001] one ===\n"
              "[00000002] orphan of a run that still runs\n[00000001] line of one\n"
              "=== [00000003] three ===\n[00000003] line of three\n"
              "[00000001] line of one again\n");
    // Room for what is to come: the oldest ended run goes first, and all older with it.
    rules.needBytes = 1000 - 93 - 75 + 1; // the running ones take 93 bytes, run one 75
    EXPECT_EQ(KeepRuns(tail, true, rules),
              "[00000002] orphan of a run that still runs\n=== [00000003] three ===\n"
              "[00000003] line of three\n");
    EXPECT_EQ(ReadRunTag("[0a1b2c3d] x"), 0x0a1b2c3du);
    EXPECT_FALSE(ReadRunTag("[0A1B2C3D] x"));
    EXPECT_FALSE(ReadRunTag("[0a1b2c3] x"));
    EXPECT_EQ(RunTagText(0x0a1b2c3d), "[0a1b2c3d]");
}

} // namespace
} // namespace qvz
