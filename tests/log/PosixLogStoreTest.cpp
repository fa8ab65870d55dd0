#include "log/PosixLogStore.h"
#include "log/LogFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qvz {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUid = 65534; // nobody

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PosixLogStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("qvz_posix_log_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_victim = m_dir / "victim.txt";
        std::ofstream(m_victim) << "the victim's own words\n";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Another user's: a second uid where the test runs as root, else the store's seam takes
    // the test's own files for another user's.
    bool MakeOthers(const fs::path& path, PosixLogOptions& options) const {
        if (::geteuid() == 0) {
            return ::lchown(path.c_str(), kOtherUid, kOtherUid) == 0;
        }
        options.ownerUid = ::geteuid() + 1;
        return true;
    }

    fs::path m_dir;
    fs::path m_victim;
};

// Whatever stands at the log's path that is not a regular file of the user's own is never
// written, and opening it never blocks (a FIFO with no reader would block an open for ever).
TEST_F(PosixLogStoreTest, OnlyARegularFileOfTheUsersOwnIsTaken) {
    struct Case {
        const char* what;
        std::string problem;
    };
    const Case cases[] = {
        {"fifo", "is a FIFO, not a regular file"},
        {"link", "is a link, not a regular file"},
        {"folder", "is a folder, not a regular file"},
        {"hard link", "has other names (hard links)"},
        {"other user's", "belongs to another user"},
        {"other user's 0666", "belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = m_dir / (std::string(c.what) + ".log");
        const std::string what = c.what;
        PosixLogOptions options;
        if (what == "fifo") {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else if (what == "link") {
            fs::create_symlink(m_victim, path);
        } else if (what == "folder") {
            fs::create_directory(path);
        } else if (what == "hard link") {
            fs::create_hard_link(m_victim, path);
        } else {
            std::ofstream(path) << "another user's\n";
            ::chmod(path.c_str(), what.ends_with("0666") ? 0666 : 0644);
            ASSERT_TRUE(MakeOthers(path, options));
        }
        std::string problem;
        EXPECT_EQ(OpenPosixLogStore(path, problem, options), nullptr);
        EXPECT_EQ(problem, c.problem);
    }
    EXPECT_EQ(Read(m_victim), "the victim's own words\n");
}

TEST_F(PosixLogStoreTest, FoldersAreMadeForTheUserAloneAndOnlyTrustedOnesTaken) {
    std::string problem;
    const fs::path made = m_dir / "state" / "qvz" / "QvzInstaller.log";
    ASSERT_NE(OpenPosixLogStore(made, problem), nullptr) << problem;
    for (const fs::path& folder : {m_dir / "state", m_dir / "state" / "qvz"}) {
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
    }
    EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // Every user may write it and it is not sticky: a file there may be swapped at any time.
    const fs::path open = m_dir / "open";
    fs::create_directory(open);
    ::chmod(open.c_str(), 0777);
    EXPECT_EQ(OpenPosixLogStore(open / "x.log", problem), nullptr);
    EXPECT_EQ(problem, "is in a folder every user can write (" + open.string() + ")");
    // Sticky, as /tmp is: others cannot touch the user's file there.
    ::chmod(open.c_str(), 01777);
    EXPECT_NE(OpenPosixLogStore(open / "x.log", problem), nullptr) << problem;

    if (::geteuid() != 0) {
        GTEST_SKIP() << "folders of another user need a second uid";
    }
    // The user's own folder in /tmp made first by another user, or a link of theirs there.
    const fs::path planted = m_dir / "qvz-0";
    fs::create_directory(planted);
    ::chown(planted.c_str(), kOtherUid, kOtherUid);
    EXPECT_EQ(OpenPosixLogStore(planted / "QvzInstaller.log", problem), nullptr);
    EXPECT_EQ(problem, "is in a folder of another user's (" + planted.string() + ")");
    const fs::path link = m_dir / "qvz-link";
    fs::create_directory_symlink(m_dir / "state", link);
    ::lchown(link.c_str(), kOtherUid, kOtherUid);
    EXPECT_EQ(OpenPosixLogStore(link / "QvzInstaller.log", problem), nullptr);
    EXPECT_EQ(problem, "is in a folder that is another user's link (" + link.string() + ")");
}

TEST_F(PosixLogStoreTest, TheLockAndTheRunMarksHoldBetweenStores) {
    PosixLogOptions options;
    options.lockWaitMs = 20;
    std::string problem;
    std::unique_ptr<ILogStore> a = OpenPosixLogStore(m_dir / "x.log", problem, options);
    std::unique_ptr<ILogStore> b = OpenPosixLogStore(m_dir / "x.log", problem, options);
    ASSERT_TRUE(a && b) << problem;
    ASSERT_TRUE(a->Lock());
    EXPECT_FALSE(b->Lock()); // given up within its bound
    a->Unlock();
    EXPECT_TRUE(b->Lock());
    b->Unlock();

    ASSERT_TRUE(a->MarkLive(0xfffffffe));
    EXPECT_TRUE(b->IsLive(0xfffffffe));
    EXPECT_FALSE(a->IsLive(0xfffffffe)); // its own mark
    EXPECT_FALSE(b->IsLive(7));
    a.reset(); // the run ended, or its process died
    EXPECT_FALSE(b->IsLive(0xfffffffe));
}

// Counts what a drop reads of the file.
class CountingStore final : public ILogStore {
public:
    explicit CountingStore(std::unique_ptr<ILogStore> inner) : m_inner(std::move(inner)) {}
    bool Lock() override { return m_inner->Lock(); }
    void Unlock() override { m_inner->Unlock(); }
    bool Size(uint64_t& bytes) override { return m_inner->Size(bytes); }
    bool ReadAt(uint64_t offset, char* dst, size_t length) override {
        m_readBytes += length;
        return m_inner->ReadAt(offset, dst, length);
    }
    bool WriteAt(uint64_t offset, const char* src, size_t length) override {
        return m_inner->WriteAt(offset, src, length);
    }
    bool Truncate(uint64_t bytes) override { return m_inner->Truncate(bytes); }
    bool MarkLive(uint32_t tag) override { return m_inner->MarkLive(tag); }
    bool IsLive(uint32_t tag) override { return m_inner->IsLive(tag); }
    uint64_t* ReadBytes() { return &m_readBytes; }

private:
    std::unique_ptr<ILogStore> m_inner;
    uint64_t m_readBytes = 0;
};

// A log of 1 GiB (sparse) with runs at its end: only its last MiB is read, and the newest runs
// in it stay.
TEST_F(PosixLogStoreTest, AHugeLogIsCutToItsTailReadingOnlyTheTail) {
    const fs::path path = m_dir / "huge.log";
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
        ::close(fd);
        std::ofstream out(path, std::ios::binary | std::ios::app);
        for (int run = 0; run < 30; ++run) {
            out << "=== run " << run << " ===\n" << std::string(20 * 1024, 'o') << "\n";
        }
    }
    std::string problem;
    auto store = std::make_unique<CountingStore>(OpenPosixLogStore(path, problem));
    uint64_t* readBytes = store->ReadBytes();
    LogFile log;
    ASSERT_TRUE(log.Open(std::move(store), "now ==="));
    EXPECT_LE(*readBytes, LogFile::kCapBytes);
    EXPECT_LE(fs::file_size(path), LogFile::kCapBytes);
    const std::string text = Read(path);
    EXPECT_TRUE(text.starts_with("=== run ")) << text.substr(0, 40);
    EXPECT_NE(text.find("=== run 29 ===\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("=== " + log.Tag() + " now ===\n"));
}

} // namespace
} // namespace qvz
