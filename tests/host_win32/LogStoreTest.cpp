/*
 * Opens real files through the Win32 log store and checks what a log needs of it: exclusive
 * writing, marks for running runs, and refusal of a path that is not the user's own plain file.
 * Each test gets an empty directory from the fixture. Two stores on one path stand for two runs,
 * so locks and marks are tried between separate handles of the same file. The last test puts
 * LogFile on top and counts the bytes that reach the disk.
 */
#include "host/win32/Win32LogStore.h"
#include "host/win32/WinApi.h"
#include "log/LogFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qvz {
namespace {

namespace fs = std::filesystem;

class LogStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep test programs running at once out of each other's
        // directories.
        m_dir = fs::temp_directory_path() /
                ("qvz_log_store_" + std::to_string(GetCurrentProcessId()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a file still held open cannot turn
        // the cleanup into an exception.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    fs::path m_dir;
};

TEST_F(LogStoreTest, AFileOfTheUsersOwnIsWrittenUnderTheLockAndRunsAreMarked) {
    std::string problem;
    std::unique_ptr<ILogStore> a = OpenWin32LogStore(m_dir / "QvzInstaller.log", problem, 20);
    std::unique_ptr<ILogStore> b = OpenWin32LogStore(m_dir / "QvzInstaller.log", problem, 20);
    ASSERT_TRUE(a && b) << problem;
    ASSERT_TRUE(a->Lock());
    EXPECT_FALSE(b->Lock()); // given up within its bound
    ASSERT_TRUE(a->WriteAt(0, "one\n", 4));
    a->Unlock();
    ASSERT_TRUE(b->Lock());
    uint64_t size = 0;
    ASSERT_TRUE(b->Size(size));
    EXPECT_EQ(size, 4u);
    ASSERT_TRUE(b->WriteAt(size, "two\n", 4));
    // Cuts the 8 bytes "one\ntwo\n" to 6, which a, the other store, then reads back.
    ASSERT_TRUE(b->Truncate(6));
    b->Unlock();
    char back[6] = {};
    ASSERT_TRUE(a->ReadAt(0, back, sizeof back));
    EXPECT_EQ(std::string(back, sizeof back), "one\ntw");

    ASSERT_TRUE(a->MarkLive(0xfffffffe));
    EXPECT_TRUE(b->IsLive(0xfffffffe));
    EXPECT_FALSE(b->IsLive(7));
    // The mark lives as long as the store that made it, so a run that has ended no longer counts
    // as live.
    a.reset();
    EXPECT_FALSE(b->IsLive(0xfffffffe));
}

TEST_F(LogStoreTest, WhatIsNoFileOfTheUsersOwnIsNeverWritten) {
    const fs::path victim = m_dir / "victim.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // links to it are made.
    std::ofstream(victim) << "the victim's own words\n";
    std::string problem;

    fs::create_directory(m_dir / "folder.log");
    EXPECT_EQ(OpenWin32LogStore(m_dir / "folder.log", problem), nullptr);
    EXPECT_FALSE(problem.empty());

    ASSERT_TRUE(CreateHardLinkW((m_dir / "hard.log").c_str(), victim.c_str(), nullptr));
    EXPECT_EQ(OpenWin32LogStore(m_dir / "hard.log", problem), nullptr);
    EXPECT_EQ(problem, "has other names (hard links)");

    // Wine answers CreateSymbolicLinkW with success and makes nothing: only a link that is
    // there is tried.
    const fs::path link = m_dir / "link.log";
    CreateSymbolicLinkW(link.c_str(), victim.c_str(), 0);
    const DWORD attributes = GetFileAttributesW(link.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so the reparse bit alone would take a missing
    // file for a link.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        EXPECT_EQ(OpenWin32LogStore(link, problem), nullptr);
        EXPECT_EQ(problem, "is a link (a reparse point), not a file");
    }
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the victim's own words\n");
}

// The log's rules over the real file: runs appended with their tags.
TEST_F(LogStoreTest, TheLogWritesItsRunsThroughTheStore) {
    for (int run = 0; run < 2; ++run) {
        std::string problem;
        LogFile log;
        ASSERT_TRUE(log.Open(OpenWin32LogStore(m_dir / "QvzInstaller.log", problem), "run ==="))
            << problem;
        log.Append("window closed", LogWeight::Ending);
    }
    // Binary mode, so that a carriage return before a newline would show in the count.
    std::ifstream in(m_dir / "QvzInstaller.log", std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(text.size(), 2 * (23 + 25)) << text; // "=== [tag] run ===", "[tag] window closed"
}

} // namespace
} // namespace qvz
