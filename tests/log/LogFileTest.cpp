/*
 * Checks how the log file on disk grows, is trimmed and gives up. A run begins with a title line
 * starting with "===", and those titles are where older content may be cut. When the cap would be
 * passed, the oldest content goes first; a run that fills the file by itself then loses further
 * detail lines, while essential ones go on up to the cap. The tests prepare old content directly,
 * open a LogFile on it, append, and read the file back while the log is still open, so appended
 * lines must have reached the file by then.
 */
#include "log/LogFile.h"
#include "log/InstallLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qvz {
namespace {

namespace fs = std::filesystem;

class LogFileTest : public ::testing::Test {
protected:
    // The directory is named after the test, so tests running side by side do not share a file.
    // Leftovers of an interrupted run are removed first, as old runs would change the sizes.
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("qvz_log_" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_path = m_dir / "QvzInstaller.log";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Read() const {
        // Binary mode keeps line ends as they were written, so a stray carriage return would show.
        std::ifstream in(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::ifstream in(m_path, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    size_t Count(const std::string& line) const {
        const std::vector<std::string> lines = Lines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }
    // Earlier runs of `linesPerRun` lines of 100 bytes each.
    void WriteOldRuns(int runs, int linesPerRun) {
        // Opened for append, so a test can put other bytes in front of the runs. The stream closes
        // on return, before the log opens the same file.
        std::ofstream out(m_path, std::ios::binary | std::ios::app);
        for (int run = 0; run < runs; ++run) {
            out << "=== run " << run << " ===\n";
            for (int line = 0; line < linesPerRun; ++line) {
                out << std::string(99, 'o') << "\n";
            }
        }
    }

    fs::path m_dir;
    fs::path m_path;
};

TEST_F(LogFileTest, EachRunIsAppendedBehindTheOnesBefore) {
    for (const char* run : {"=== first ===", "=== second ==="}) {
        // The log is destroyed at the end of each pass, so the second Open finds a finished file
        // with the first run in it.
        LogFile log;
        ASSERT_TRUE(log.Open(m_path, run));
        log.Append("one");
        log.Append("two\r\nstill two", LogWeight::Detail); // no line of its own
    }
    // The carriage return and the newline each become one space, hence the two spaces in the
    // middle.
    EXPECT_EQ(Read(), "=== first ===\none\ntwo  still two\n=== second ===\none\ntwo  still two\n");
}

TEST_F(LogFileTest, TheOldestRunsGoWholeWhenTheCapWouldPass) {
    WriteOldRuns(20, 520); // 20 runs of about 52 KB: just under the cap
    ASSERT_LT(fs::file_size(m_path), LogFile::kCapBytes);
    LogFile log;
    ASSERT_TRUE(log.Open(m_path, "=== now ==="));
    // Each line is 68 to 70 bytes long, about 70 KB in all. On top of the 1,040,290 bytes of old
    // runs this passes the cap.
    for (int i = 0; i < 1000; ++i) {
        log.Append("line " + std::to_string(i) + " " + std::string(60, '.'), LogWeight::Detail);
    }
    log.Append("ending");
    EXPECT_LE(fs::file_size(m_path), LogFile::kCapBytes);
    // The log's own count must still match the disk after old runs were cut away.
    EXPECT_EQ(log.SizeBytes(), fs::file_size(m_path));
    const std::vector<std::string> lines = Lines();
    // Whole runs from the front, the newest kept, this run complete behind them.
    EXPECT_TRUE(lines.front().starts_with("=== run ")) << lines.front();
    EXPECT_EQ(Count("=== run 0 ==="), 0u);
    EXPECT_EQ(Count("=== run 19 ==="), 1u);
    EXPECT_EQ(Count("=== now ==="), 1u);
    EXPECT_EQ(lines.back(), "ending");
    // Details of the current run are not given up as long as older runs can make room.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("line "); }),
              1000);
    // The runs kept take less than half the cap, so the next drop is far off.
    EXPECT_LE(Read().find("=== now ==="), LogFile::kCapBytes / 2);
}

TEST_F(LogFileTest, ARunThatAloneFillsTheFileGivesUpItsDetailsFirst) {
    WriteOldRuns(3, 10);
    LogFile log;
    ASSERT_TRUE(log.Open(m_path, "=== big ==="));
    const std::string detail(200, 'd');
    for (int i = 0; i < 6000; ++i) { // 1.2 MB of requests and replies
        log.Append(detail, LogWeight::Detail);
    }
    log.Append("time-out");
    log.Append("ending");
    EXPECT_LE(fs::file_size(m_path), LogFile::kCapBytes);
    const std::vector<std::string> lines = Lines();
    EXPECT_EQ(lines.front(), "=== big ==="); // every older run went first
    // The line found here is written by the log itself at the point where it stops taking details.
    const auto cut = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("the log is full") != std::string::npos;
    });
    ASSERT_NE(cut, lines.end());
    // Only the two essential lines stand behind the notice, so no detail slipped in after it.
    EXPECT_EQ(std::vector<std::string>(cut + 1, lines.end()),
              (std::vector<std::string>{"time-out", "ending"}));
    // Essential lines go on until the cap itself.
    for (int i = 0; i < 2000; ++i) {
        // With its newline each line takes 101 bytes, about 202 KB in all, enough to reach the
        // cap. The first line that no longer fits leaves at most 100 bytes free, which is within
        // the 200 allowed below.
        log.Append(std::string(100, 'e'));
    }
    EXPECT_LE(fs::file_size(m_path), LogFile::kCapBytes);
    EXPECT_GT(fs::file_size(m_path), LogFile::kCapBytes - 200);
}

TEST_F(LogFileTest, BytesBeforeTheFirstRunAreDroppedFirst) {
    // These 614,401 bytes belong to no run, as no title stands before them.
    std::ofstream(m_path, std::ios::binary) << std::string(600 * 1024, 'g') << "\n";
    WriteOldRuns(1, 10);
    LogFile log;
    ASSERT_TRUE(log.Open(m_path, "=== now ==="));
    // Together with the old run this makes about 1.13 MB. Dropping the untitled bytes alone is
    // enough, so run 0 must stay.
    log.Append(std::string(500 * 1024, 'n'));
    const std::vector<std::string> lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "=== run 0 ===");
    EXPECT_LE(fs::file_size(m_path), LogFile::kCapBytes);
}

// Nothing reaches the caller: no exception, no error, only a log that is not written.
TEST_F(LogFileTest, AFileThatCannotBeWrittenIsGivenUpQuietly) {
    std::ofstream(m_dir / "a-file") << "x";
    // A path below a regular file, a directory, and an empty path.
    for (const fs::path& path : {m_dir / "a-file" / "log", m_dir, fs::path()}) {
        LogFile log;
        EXPECT_FALSE(log.Open(path, "=== run ===")) << path;
        log.Append("line");
        EXPECT_FALSE(log.Writing());
    }
    InstallLog install;
    // Start returns nothing to test, so the calls after it must do no harm when the file could not
    // be opened.
    install.Start(m_dir / "a-file" / "log", "program", "now", [] { return 0u; });
    EXPECT_FALSE(install.Active());
    install.Note("still fine");
    install.TimeOut(5000);
}

TEST(LogQuoted, KeepsTextReadableOnOneLine) {
    EXPECT_EQ(LogQuoted("Error!!\n\r Pleas"), "\"Error!!\\n\\r Pleas\"");
    EXPECT_EQ(LogQuoted("a \"b\" \\ c"), "\"a \\\"b\\\" \\\\ c\"");
    // 0x7F is escaped like the control characters below 0x20, with two upper-case hex digits.
    EXPECT_EQ(LogQuoted(std::string("\x01\x7F", 2)), "\"\\x01\\x7F\"");
    // Bytes of 0x80 and above pass unchanged, so UTF-8 text stays legible.
    EXPECT_EQ(LogQuoted("タイムアウト"), "\"タイムアウト\"");
}

} // namespace
} // namespace qvz
