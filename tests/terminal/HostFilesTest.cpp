/*
 * Exercises the host's file helpers on real files: wildcard matching, listing, opening a file for
 * one holder only, the single-instance lock, and the folder and language choices made from
 * environment values. Fixture tests build what they need inside one work folder, and the lock
 * tests put InstanceGuards objects on it or on its sub-folders. Cases that need a second user run
 * only as root. The test that changes user and environment does so in a forked child and reads the
 * result back through a pipe, so the test process keeps its own.
 */
#include "host/terminal/HostFiles.h"
#include "host/WildcardMatch.h"
#include "host/terminal/LogLocation.h"
#include "host/terminal/TerminalHost.h"
#include "testing/files/WorkFolder.h"
#include "tests/terminal/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvz {
namespace {

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    // The stream is a temporary: the file is flushed and closed when this statement ends, before a
    // test lists or opens it.
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(PatternTest, MatchesIgnoringCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // In "*a*b" against "aXbXb" the second star has to run past the first b, since stopping there
    // would leave "Xb" over. A "?" takes exactly one character: in "nvx.qvz" it would use up the
    // x, and the pattern's own X would meet the dot.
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
    // The framework builds a new fixture for each test, so files and locks of one test never meet
    // another's.
    WorkFolder m_dir{{}, "qvz-term"};
};

TEST_F(HostFilesTest, ListsRegularFilesByPatternIgnoringCase) {
    WriteFile(m_dir.Path() / "NV1X.qvz", "a");
    WriteFile(m_dir.Path() / "nv2x.QVZ", "b");
    WriteFile(m_dir.Path() / "notes.txt", "c");
    // Its name fits the pattern, so only its type can keep it out of the list.
    std::filesystem::create_directory(m_dir.Path() / "folder.qvz");

    // The comparison includes the order and the spelling on disk. These two names sort the same
    // way with or without regard to case.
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
    // Four of the six bytes are read, so a request for four more must fail as a whole and not hand
    // back a short count.
    EXPECT_FALSE(file->Read(bytes, 4, error)) << "only two bytes are left";
    EXPECT_FALSE(error.empty());

    error.clear();
    // The first opening used another spelling, so the refusal must go by the file and not by the
    // text of the name.
    EXPECT_FALSE(OpenSharedNothing(m_dir.Path(), "NV1X.qvz", error)) << "still open";
    EXPECT_NE(error.find("being used by another process"), std::string::npos) << error;
    file.reset();
    EXPECT_TRUE(OpenSharedNothing(m_dir.Path(), "NV1X.qvz", error));

    // The error is cleared on each turn, so that a message left by the turn before cannot pass for
    // this one's.
    for (const char* missing : {"NV2X.qvz", "", "../NV1X.qvz"}) {
        error.clear();
        EXPECT_FALSE(OpenSharedNothing(m_dir.Path(), missing, error)) << missing;
        EXPECT_FALSE(error.empty()) << missing;
    }
}

TEST_F(HostFilesTest, InstanceGuardIsHeldUntilItsHolderEndsAndStaysInItsFolder) {
    {
        // Two guards in one process stand for two copies of the program. A lock owned by the
        // process, as an fcntl record lock is, would let the second in as well.
        InstanceGuards first(m_dir.Path());
        InstanceGuards second(m_dir.Path());
        EXPECT_TRUE(first.Create("hWainHandle"));
        EXPECT_FALSE(second.Create("hWainHandle"));
        EXPECT_TRUE(second.Create("otherName"));
    }
    // Whatever the ended holders left in the folder must not count as a held lock.
    InstanceGuards later(m_dir.Path());
    EXPECT_TRUE(later.Create("hWainHandle")) << "the holder has ended";

    // The parent is compared as text: "a/b" joined on unchanged would have the parent "a" below
    // the folder and fail here.
    for (const char* name : {"../escape", "a/b", ".."}) {
        EXPECT_EQ(later.PathFor(name).parent_path(), m_dir.Path()) << name;
    }
}

// A lock that cannot be trusted stops the start and says which lock it is, every time: a
// guard that would be skipped lets two copies write one instrument at once.
TEST_F(HostFilesTest, ALockThatCannotBeTrustedStopsTheStart) {
    // The first text names the sub-folder and picks the obstacle to set up; the second is how the
    // complaint goes on after the lock's path.
    struct Case {
        const char* what;
        const char* why;
    };
    const bool root = ::geteuid() == 0;
    const Case cases[] = {
        {"fifo", "is no regular file"},
        {"link", "is a link, not a regular file"},
        {"another user's", "belongs to another user"},
        {"another user's folder", "is in a folder of another user's"},
    };
    for (const Case& c : cases) {
        const std::string what = c.what;
        if (!root && what.starts_with("another")) {
            continue; // a file of another user needs a second uid
        }
        SCOPED_TRACE(what);
        const std::filesystem::path folder = m_dir.Path() / what;
        std::filesystem::create_directory(folder);
        InstanceGuards guards(folder);
        const std::filesystem::path path = guards.PathFor("hWainHandle");
        if (what == "fifo") {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else if (what == "link") {
            // The target does not exist, so a guard that followed the link could create it and
            // seem to succeed.
            std::filesystem::create_symlink(m_dir.Path() / "elsewhere", path);
        } else if (what == "another user's") {
            WriteFile(path, "");
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        } else {
            // Here no lock file exists yet: the folder's owner alone must be enough for the
            // refusal.
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        }
        // The second try shows that the first refusal did not clear the obstacle away or remember
        // the lock as taken.
        for (int start = 0; start < 2; ++start) {
            EXPECT_EQ(guards.Take("hWainHandle"), InstanceGuards::Result::Untrusted);
            // Searching backwards from position 0 can match only at the start, so 0 means that the
            // text begins this way, whatever follows.
            EXPECT_EQ(guards.Problem().rfind(
                          "the single-instance lock " + path.string() + " " + c.why, 0),
                      0u)
                << guards.Problem();
        }
    }
    // The terminal host says so on its standard error and does not start.
    std::ostringstream errors;
    TerminalHostConfig config;
    // The FIFO from the loop is still in place, and that case runs with or without root.
    config.guardDir = m_dir.Path() / "fifo";
    config.errors = &errors;
    config.appName = "qvz-demo";
    TerminalHost host(config);
    EXPECT_FALSE(host.CreateInstanceGuard("hWainHandle"));
    EXPECT_EQ(errors.str(), "qvz-demo: the single-instance lock " +
                                (m_dir.Path() / "fifo" / "hWainHandle.lock").string() +
                                " is no regular file: not started\n");
}

TEST_F(HostFilesTest, ARuntimeFolderIsTakenOnlyWhenAbsoluteAndTheUsersAlone) {
    const std::filesystem::path own = "/tmp/qvz-" + std::to_string(::geteuid());
    const std::filesystem::path runtime = m_dir.Path() / "runtime";
    // The mode is set in a step of its own because the mode of a new folder depends on the umask.
    std::filesystem::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    EXPECT_EQ(GuardFolder(runtime.c_str()), runtime);
    const std::filesystem::path shared = m_dir.Path() / "shared";
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 0777);
    // The cast gives the braced list a single type, which a bare nullptr among strings would
    // prevent.
    for (const char* dir : {static_cast<const char*>(nullptr), "", ".", "relative/run",
                            "/nonexistent", shared.c_str()}) {
        EXPECT_EQ(GuardFolder(dir), own) << (dir ? dir : "unset");
    }
}

// With no runtime folder, the lock (and, with no home, the log) lives in a folder named after
// the user who runs the program: another user's start never finds it. Seen from a process of
// another user where the test runs as root, so that a user id written in would show.
TEST(PrivateFolderTest, TheLockAndTheLogNameTheUserWithoutARuntimeFolder) {
    const bool root = ::geteuid() == 0;
    const uid_t user = root ? 65534 : ::geteuid(); // nobody
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves by _exit on each path, so it never returns into the test runner or flushes
    // output buffered by the parent. Status 3 means that the user could not be changed, 4 that the
    // write failed.
    if (child == 0) {
        ::close(fds[0]);
        ::unsetenv("XDG_RUNTIME_DIR");
        if (root && ::setuid(user) != 0) {
            ::_exit(3);
        }
        const std::string paths = InstanceGuards({}).PathFor("hWainHandle").string() + "\n" +
                                  DefaultInstallLogPath(nullptr, nullptr, nullptr).string();
        const ssize_t n = ::write(fds[1], paths.data(), paths.size());
        ::_exit(n == static_cast<ssize_t>(paths.size()) ? 0 : 4);
    }
    ::close(fds[1]);
    std::string paths;
    char buffer[256];
    // The parent closed its own write end first; otherwise read would never report the end of the
    // data and this loop would hang.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
        paths.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // As root the expected folder is /tmp/qvz-65534, so a path built from the parent's id, 0,
    // would fail.
    const std::string folder = "/tmp/qvz-" + std::to_string(user);
    EXPECT_EQ(paths, folder + "/hWainHandle.lock\n" + folder + "/QvzInstaller.log");
}

TEST(LanguageIdTest, JapaneseLocaleGivesJapanese) {
    struct Case {
        const char* lcAll;
        const char* lang;
        uint16_t id;
    };
    // LC_ALL outranks LANG only when it is not empty: "" with "ja" gives 1041, while "C" with
    // "ja_JP.UTF-8" gives 1033.
    for (const Case& c : {Case{nullptr, "ja_JP.UTF-8", 1041}, Case{"", "ja", 1041},
                          Case{"C", "ja_JP.UTF-8", 1033}, Case{"ja_JP.eucJP", "en_US", 1041},
                          Case{nullptr, nullptr, 1033}, Case{nullptr, "en_GB.UTF-8", 1033}}) {
        EXPECT_EQ(LanguageIdFromLocale(c.lcAll, c.lang), c.id)
            << (c.lcAll ? c.lcAll : "(unset)") << " / " << (c.lang ? c.lang : "(unset)");
    }
}

} // namespace
} // namespace qvz
