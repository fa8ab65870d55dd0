/*
 * Opens files by UTF-8 name and lists the names that match a pattern. An opened file is an object
 * that owns its handle and reads onward from the handle's current position; failed opens and reads
 * hand back a system message.
 */
#include "host/win32/Win32Files.h"

#include "host/win32/SystemErrorText.h"
#include "host/win32/TextConversion.h"
#include "host/win32/WinApi.h"

namespace qvz {

namespace {

class Win32File final : public IHostFile {
public:
    explicit Win32File(HANDLE handle) : m_handle(handle) {}
    ~Win32File() override { CloseHandle(m_handle); }
    // A copy would close the same handle twice.
    Win32File(const Win32File&) = delete;
    Win32File& operator=(const Win32File&) = delete;

    uint64_t Length() override {
        LARGE_INTEGER size{};
        // A failed size query gives 0, the same as an empty file.
        if (!GetFileSizeEx(m_handle, &size) || size.QuadPart < 0) {
            return 0;
        }
        return static_cast<uint64_t>(size.QuadPart);
    }

    bool Read(uint8_t* dst, uint32_t count, std::string& errorText) override {
        uint32_t done = 0;
        // ReadFile may deliver less than asked: with 10 bytes wanted and 6 received, the next call
        // asks for 4 at dst + 6.
        while (done < count) {
            DWORD got = 0;
            if (!ReadFile(m_handle, dst + done, count - done, &got, nullptr)) {
                errorText = SystemErrorText(GetLastError());
                return false;
            }
            // Success with zero bytes means the end of the file. No error code is set then, so one
            // is supplied for the text.
            if (got == 0) {
                errorText = SystemErrorText(ERROR_HANDLE_EOF);
                return false;
            }
            done += got;
        }
        return true;
    }

private:
    HANDLE m_handle;
};

} // namespace

std::unique_ptr<IHostFile> OpenFileForReading(const std::string& name, std::string& errorText) {
    const std::wstring wideName = Utf8ToWide(name);
    HANDLE handle = CreateFileW(wideName.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errorText = SystemErrorText(GetLastError());
        return nullptr;
    }
    return std::make_unique<Win32File>(handle);
}

std::vector<std::string> ListMatchingFiles(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(Utf8ToWide(pattern).c_str(), &found);
    // No match and a failed search both end in an empty list.
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            names.push_back(WideToUtf8(found.cFileName));
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

} // namespace qvz
