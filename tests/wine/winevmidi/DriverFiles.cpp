/*
 * Writes the driver's text output through Win32 file handles: a log that grows by appending, and
 * whole files replaced in one go. The log stays open for the object's life, while a whole file is
 * opened and closed within the call.
 */
#include "tests/wine/winevmidi/DriverFiles.h"

#include "tests/wine/winevmidi/WinInclude.h"

namespace qvz::vmidi {

EventLog::EventLog(const std::string& path) {
    if (path.empty()) {
        return;
    }
    // Append access without general write access puts each write at the current end of the file,
    // even when another process has written meanwhile. A failed open leaves m_file null, which
    // turns Write into a no-op.
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        m_file = file;
    }
}

EventLog::~EventLog() {
    if (m_file != nullptr) {
        CloseHandle(static_cast<HANDLE>(m_file));
    }
}

void EventLog::Write(uint64_t timeMs, const std::vector<std::string>& lines) {
    if (m_file == nullptr || lines.empty()) {
        return;
    }
    std::string text;
    const std::string stamp =
        std::to_string(timeMs) + " [" + std::to_string(GetCurrentProcessId()) + "] ";
    for (const std::string& line : lines) {
        text += stamp + line + "\n";
    }
    DWORD written = 0;
    // One write per call, so lines of two processes never interleave within a line.
    WriteFile(static_cast<HANDLE>(m_file), text.data(), static_cast<DWORD>(text.size()), &written,
              nullptr);
}

// CREATE_ALWAYS empties an existing file first, so a failed write does not preserve the old
// content.
bool WriteWholeFile(const std::string& path, const std::string& text) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool ok =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size();
    CloseHandle(file);
    return ok;
}

} // namespace qvz::vmidi
