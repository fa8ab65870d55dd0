#include "host/win32/Win32LogStore.h"

#include "host/win32/SystemErrorText.h"
#include "host/win32/WinApi.h"

#include <aclapi.h>

#include <algorithm>
#include <vector>

namespace qvz {

namespace {

class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~Handle() {
        if (Valid()) {
            CloseHandle(m_handle);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool Valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE Get() const { return m_handle; }
    HANDLE Release() {
        HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return handle;
    }

private:
    HANDLE m_handle;
};

OVERLAPPED At(uint64_t offset) {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return overlapped;
}

// The SID of a token's user or default owner (an elevated administrator's files are owned by
// the Administrators group).
std::vector<BYTE> TokenSid(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
    DWORD bytes = 0;
    GetTokenInformation(token, kind, nullptr, 0, &bytes);
    std::vector<BYTE> info(bytes);
    if (bytes == 0 || !GetTokenInformation(token, kind, info.data(), bytes, &bytes)) {
        return {};
    }
    PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid
                                 : reinterpret_cast<TOKEN_OWNER*>(info.data())->Owner;
    std::vector<BYTE> copy(GetLengthSid(sid));
    CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid);
    return copy;
}

// Whether what `handle` names is owned by this process's user (or its default owner).
bool OwnedByUser(HANDLE handle) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    bool own = false;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
            std::vector<BYTE> sid = TokenSid(token, kind);
            own = own || (!sid.empty() && EqualSid(owner, sid.data()));
        }
        CloseHandle(token);
    }
    LocalFree(descriptor);
    return own;
}

class Win32LogStore final : public ILogStore {
public:
    Win32LogStore(HANDLE handle, int lockWaitMs) : m_handle(handle), m_lockWaitMs(lockWaitMs) {}
    ~Win32LogStore() override { CloseHandle(m_handle); }
    Win32LogStore(const Win32LogStore&) = delete;
    Win32LogStore& operator=(const Win32LogStore&) = delete;

    bool Lock() override {
        const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(m_lockWaitMs);
        for (;;) {
            if (LockByte(kLogAppendLockOffset, true)) {
                return true;
            }
            if (GetLastError() != ERROR_LOCK_VIOLATION || GetTickCount64() >= until) {
                return false;
            }
            ::Sleep(1);
        }
    }
    void Unlock() override { UnlockByte(kLogAppendLockOffset); }

    bool Size(uint64_t& bytes) override {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(m_handle, &size) || size.QuadPart < 0) {
            return false;
        }
        bytes = static_cast<uint64_t>(size.QuadPart);
        return true;
    }
    bool ReadAt(uint64_t offset, char* dst, size_t length) override {
        return Transfer(offset, dst, length, false);
    }
    bool WriteAt(uint64_t offset, const char* src, size_t length) override {
        return Transfer(offset, const_cast<char*>(src), length, true);
    }
    bool Truncate(uint64_t bytes) override {
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(bytes);
        return SetFilePointerEx(m_handle, at, nullptr, FILE_BEGIN) && SetEndOfFile(m_handle);
    }

    bool MarkLive(uint32_t tag) override { return LockByte(kLogLiveMarkBase + tag, false); }
    bool IsLive(uint32_t tag) override {
        if (!LockByte(kLogLiveMarkBase + tag, true)) {
            return GetLastError() == ERROR_LOCK_VIOLATION;
        }
        UnlockByte(kLogLiveMarkBase + tag);
        return false;
    }

private:
    bool Transfer(uint64_t offset, char* data, size_t length, bool write) {
        for (size_t done = 0; done < length;) {
            OVERLAPPED at = At(offset + done);
            DWORD moved = 0;
            const DWORD want = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 20));
            const BOOL ok = write ? WriteFile(m_handle, data + done, want, &moved, &at)
                                  : ReadFile(m_handle, data + done, want, &moved, &at);
            if (!ok || moved == 0) {
                return false;
            }
            done += moved;
        }
        return true;
    }
    bool LockByte(uint64_t offset, bool exclusive) {
        OVERLAPPED at = At(offset);
        const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY |
                            (exclusive ? static_cast<DWORD>(LOCKFILE_EXCLUSIVE_LOCK) : 0);
        return LockFileEx(m_handle, flags, 0, 1, 0, &at) != 0;
    }
    void UnlockByte(uint64_t offset) {
        OVERLAPPED at = At(offset);
        UnlockFileEx(m_handle, 0, 1, 0, &at);
    }

    HANDLE m_handle;
    int m_lockWaitMs;
};

std::string FolderProblem(const std::filesystem::path& folder) {
    CreateDirectoryW(folder.c_str(), nullptr); // %TEMP% may have been removed
    const Handle handle(
        CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle.Valid() || !GetFileInformationByHandle(handle.Get(), &info)) {
        return "cannot be opened: its folder: " + SystemErrorText(GetLastError());
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return "is in a folder that is a link (a reparse point)";
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return "is in no folder";
    }
    if (!OwnedByUser(handle.Get())) {
        return "is in a folder of another user's";
    }
    return {};
}

} // namespace

std::unique_ptr<ILogStore> OpenWin32LogStore(const std::filesystem::path& path,
                                             std::string& problem, int lockWaitMs) {
    if (problem = FolderProblem(path.parent_path()); !problem.empty()) {
        return nullptr;
    }
    Handle handle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.Valid()) {
        problem = "cannot be opened: " + SystemErrorText(GetLastError());
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle.Get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle.Get(), &info)) {
        problem = "is no disk file";
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        problem = "is a link (a reparse point), not a file";
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        problem = "is a folder, not a file";
    } else if (info.nNumberOfLinks != 1) {
        problem = "has other names (hard links)";
    } else if (!OwnedByUser(handle.Get())) {
        problem = "belongs to another user";
    }
    if (!problem.empty()) {
        return nullptr;
    }
    return std::make_unique<Win32LogStore>(handle.Release(), lockWaitMs);
}

} // namespace qvz
