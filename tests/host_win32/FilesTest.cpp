/*
 * Checks the file and single-instance services of Win32Host against the real file system and real
 * named objects. The fixture makes a directory of its own the current one, so the bare names given
 * to ListFiles and OpenFile resolve inside it. MakeFile and MakeFolder note what they create, and
 * TearDown deletes just those entries. A test must therefore have closed its files by its end.
 */
#include "host/win32/Win32Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qvz {
namespace {

// A fresh working directory for each test, removed afterwards.
class WorkingDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        // The name is the same for every test of one process. CreateDirectoryW fails on an
        // existing directory, so each test depends on the previous TearDown having removed it; the
        // process id keeps parallel runs apart.
        m_dir = std::wstring(temp) + L"qvz-host-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(m_dir.c_str(), nullptr));
        GetCurrentDirectoryW(MAX_PATH, m_previous);
        ASSERT_TRUE(SetCurrentDirectoryW(m_dir.c_str()));
    }
    void TearDown() override {
        // Windows does not remove a directory that is a process's current one, so this has to come
        // first. RemoveDirectoryW also needs an empty directory, hence files and folders go before
        // m_dir.
        SetCurrentDirectoryW(m_previous);
        for (const std::wstring& name : m_files) {
            DeleteFileW((m_dir + L"\\" + name).c_str());
        }
        for (const std::wstring& name : m_dirs) {
            RemoveDirectoryW((m_dir + L"\\" + name).c_str());
        }
        RemoveDirectoryW(m_dir.c_str());
    }
    void MakeFile(const std::wstring& name, const std::string& content) {
        HANDLE file = CreateFileW((m_dir + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        // Opened with no sharing, so the handle must be closed before the test can open the file
        // through the host.
        CloseHandle(file);
        m_files.push_back(name);
    }
    void MakeFolder(const std::wstring& name) {
        CreateDirectoryW((m_dir + L"\\" + name).c_str(), nullptr);
        m_dirs.push_back(name);
    }

    Win32Host host{GetModuleHandleW(nullptr)};

private:
    std::wstring m_dir;
    wchar_t m_previous[MAX_PATH] = {};
    std::vector<std::wstring> m_files, m_dirs;
};

TEST_F(WorkingDirectory, ListsMatchingFilesIgnoringCaseAndLeavesFoldersOut) {
    MakeFile(L"NV1X.QVZ", "a");
    MakeFile(L"nv2x.qvz", "b");
    MakeFile(L"notes.txt", "c");
    // The folder's name matches the pattern too, so only its being a folder can keep it out of the
    // list.
    MakeFolder(L"old.qvz");

    std::vector<std::string> names = host.ListFiles("*.qvz");
    // The order of a directory listing is left open; sorting by character code puts "NV1X.QVZ"
    // before "nv2x.qvz", as 'N' is below 'n'.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"NV1X.QVZ", "nv2x.qvz"}));
    EXPECT_TRUE(host.ListFiles("*.none").empty());
}

TEST_F(WorkingDirectory, OpensReadOnlyWithoutSharingAndReadsExactly) {
    MakeFile(L"NV1X.qvz", std::string("\x01\x02\x03\x04\x05", 5));
    std::string error;

    std::unique_ptr<IHostFile> file = host.OpenFile("nv1x.QVZ", error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_EQ(file->Length(), 5u);
    uint8_t bytes[8] = {};
    ASSERT_TRUE(file->Read(bytes, 3, error)) << error;
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 3), (std::vector<uint8_t>{1, 2, 3}));

    // Two bytes are left: asking for three fails with the platform's text.
    EXPECT_FALSE(file->Read(bytes, 3, error));
    EXPECT_FALSE(error.empty());

    // Held open by us: a second open is refused while the first lasts.
    std::string sharingError;
    EXPECT_EQ(host.OpenFile("NV1X.qvz", sharingError), nullptr);
    EXPECT_FALSE(sharingError.empty());
    // Releasing the file closes it, so the next open succeeds. That one is a temporary and is
    // closed at the end of its statement, before TearDown deletes the file.
    file.reset();
    EXPECT_NE(host.OpenFile("NV1X.qvz", sharingError), nullptr);
}

TEST_F(WorkingDirectory, MissingFileFailsWithThePlatformsText) {
    std::string error;
    EXPECT_EQ(host.OpenFile("NV9X.qvz", error), nullptr);
    ASSERT_FALSE(error.empty());
    // System message texts usually end in a line break, which must not be passed on to the caller.
    EXPECT_NE(error.back(), '\n');
    EXPECT_NE(error.back(), '\r');
}

TEST(InstanceGuard, SecondCreationOfTheSameNameFails) {
    const std::string name = "qvz-guard-test-" + std::to_string(GetCurrentProcessId());
    Win32Host first(GetModuleHandleW(nullptr));
    Win32Host second(GetModuleHandleW(nullptr));
    EXPECT_TRUE(first.CreateInstanceGuard(name));
    EXPECT_FALSE(second.CreateInstanceGuard(name));
    // The refusal is tied to the name: the host just refused can still create a guard under
    // another one.
    EXPECT_TRUE(second.CreateInstanceGuard(name + "-other"));
}

} // namespace
} // namespace qvz
