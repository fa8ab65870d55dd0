/*
 * Exercises the terminal host's file services against real files in a temporary folder: wildcard
 * matching, listing, exclusive opening, instance guards, and the language number derived from
 * locale settings. Openings and guards are held by objects, so the tests end an object's life to
 * release what it holds and then try again.
 */
#include "host/terminal/HostFiles.h"
#include "host/WildcardMatch.h"
#include "tests/terminal/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

namespace qvz {
namespace {

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the file is complete when the
    // function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(PatternTest, MatchesIgnoringCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // In "aXbXb" the second star has to run past the first b to let the pattern end on the last
    // one; "aXbXc" has no such end. A question mark needs exactly one character, so "nvx.qvz"
    // fails, while a star also matches an empty name.
    for (const Case& c : {Case{"*.qvz", "NV1X.QVZ", true}, Case{"*.qvz", "NV1X.qvz.bak", false},
                          Case{"NV?X.qvz", "nv1x.qvz", true}, Case{"NV?X.qvz", "nvx.qvz", false},
                          Case{"*a*b", "aXbXb", true}, Case{"*a*b", "aXbXc", false},
                          Case{"*", "", true}, Case{"", "a", false}}) {
        EXPECT_EQ(WildcardMatchNoCase(c.pattern, c.name), c.matches)
            << c.pattern << " / " << c.name;
    }
}

class HostFilesTest : public ::testing::Test {
protected:
    test::TempDir m_dir;
};

TEST_F(HostFilesTest, ListsRegularFilesByPatternIgnoringCase) {
    WriteFile(m_dir.Path() / "NV1X.qvz", "a");
    WriteFile(m_dir.Path() / "nv2x.QVZ", "b");
    WriteFile(m_dir.Path() / "notes.txt", "c");
    // The folder's name fits the pattern too, so its absence from the list shows that the file
    // type is checked.
    std::filesystem::create_directory(m_dir.Path() / "folder.qvz");

    EXPECT_EQ(ListMatchingFiles(m_dir.Path(), "*.qvz"),
              (std::vector<std::string>{"NV1X.qvz", "nv2x.QVZ"}));
    EXPECT_TRUE(ListMatchingFiles(m_dir.Path() / "missing", "*").empty());
}

TEST_F(HostFilesTest, OpensByNameIgnoringCaseReadsExactlyAndSharesWithNoOne) {
    WriteFile(m_dir.Path() / "NV1X.qvz", "abcdef");
    std::string error;

    std::unique_ptr<IHostFile> file = OpenSharedNothing(m_dir.Path(), "nv1x.QVZ", error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->Length(), 6u);
    uint8_t bytes[6] = {};
    ASSERT_TRUE(file->Read(bytes, 4, error));
    EXPECT_EQ(std::string(bytes, bytes + 4), "abcd");
    // A read gives all the bytes asked for or fails: after 4 of 6, another 4 is refused rather
    // than cut to 2.
    EXPECT_FALSE(file->Read(bytes, 4, error)) << "only two bytes are left";
    EXPECT_FALSE(error.empty());

    error.clear();
    EXPECT_FALSE(OpenSharedNothing(m_dir.Path(), "NV1X.qvz", error)) << "still open";
    EXPECT_NE(error.find("being used by another process"), std::string::npos) << error;
    // Destroying the file object gives up the exclusive hold, and the same open then succeeds.
    file.reset();
    EXPECT_TRUE(OpenSharedNothing(m_dir.Path(), "NV1X.qvz", error));

    for (const char* missing : {"NV2X.qvz", "", "../NV1X.qvz"}) {
        error.clear();
        EXPECT_FALSE(OpenSharedNothing(m_dir.Path(), missing, error)) << missing;
        EXPECT_FALSE(error.empty()) << missing;
    }
}

TEST_F(HostFilesTest, InstanceGuardIsHeldUntilItsHolderEndsAndStaysInItsFolder) {
    {
        InstanceGuards first(m_dir.Path());
        InstanceGuards second(m_dir.Path());
        EXPECT_TRUE(first.Create("hWainHandle"));
        // The guard conflicts even between two objects in one process, and it does so by name, so
        // the other name is still free.
        EXPECT_FALSE(second.Create("hWainHandle"));
        EXPECT_TRUE(second.Create("otherName"));
    }
    InstanceGuards later(m_dir.Path());
    EXPECT_TRUE(later.Create("hWainHandle")) << "the holder has ended";

    for (const char* name : {"../escape", "a/b", ".."}) {
        // Whatever the name contains, separators and dots included, the lock file's path must
        // remain directly inside the guard folder.
        EXPECT_EQ(later.PathFor(name).parent_path(), m_dir.Path()) << name;
    }
}

// Another user who made the lock file first, and holds it, keeps no start of ours out.
TEST_F(HostFilesTest, ALockFileOfAnotherUserIsNotOursToGoBy) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can make a file another user owns";
    }
    InstanceGuards guards(m_dir.Path());
    const std::filesystem::path path = guards.PathFor("hWainHandle");
    // The foreign file has to exist, have its owner changed and be locked before Create runs,
    // because the case under test is a lock that is already held at that moment.
    const int theirs = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(theirs, 0);
    ASSERT_EQ(fchown(theirs, 12345, 12345), 0);
    ASSERT_EQ(flock(theirs, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(guards.Create("hWainHandle"));
    close(theirs);
}

TEST(LanguageIdTest, JapaneseLocaleGivesJapanese) {
    struct Case {
        const char* lcAll;
        const char* lang;
        uint16_t id;
    };
    // A non-empty first value decides alone: "C" gives 1033 although the second is Japanese. When
    // it is null or empty the second decides, and with neither set the result is 1033. The
    // encoding after the dot does not matter, and British English gives 1033 as well.
    for (const Case& c : {Case{nullptr, "ja_JP.UTF-8", 1041}, Case{"", "ja", 1041},
                          Case{"C", "ja_JP.UTF-8", 1033}, Case{"ja_JP.eucJP", "en_US", 1041},
                          Case{nullptr, nullptr, 1033}, Case{nullptr, "en_GB.UTF-8", 1033}}) {
        EXPECT_EQ(LanguageIdFromLocale(c.lcAll, c.lang), c.id)
            << (c.lcAll ? c.lcAll : "(unset)") << " / " << (c.lang ? c.lang : "(unset)");
    }
}

} // namespace
} // namespace qvz
