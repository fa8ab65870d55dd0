// What Windows itself would do to the installer window while it runs, for the Wine runs:
//   vmidi-session query   a shutdown's WM_QUERYENDSESSION: prints "query-end-session: allowed"
//                         or "refused", and the shutdown block reason the window registered
//   vmidi-session close   the close box (WM_SYSCOMMAND SC_CLOSE, as Alt+F4 sends it too)
// Exit status 0 when the window was found, 1 when not, 2 for a usage error.
#include "host/win32/WinApi.h"

#include <cstdio>
#include <string>

namespace {

constexpr const wchar_t* kWindowTitle = L"QVZ Installer Ver. 1.20";

std::string Utf8(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) {
        return {};
    }
    std::string out(static_cast<size_t>(bytes - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    return out;
}

int Query(HWND window) {
    DWORD_PTR answer = TRUE;
    if (SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG,
                            5000, &answer) == 0) {
        std::printf("query-end-session: no answer (error %lu)\n", GetLastError());
        return 1;
    }
    std::printf("query-end-session: %s\n", answer != FALSE ? "allowed" : "refused");
    // Wine 8 has no ShutdownBlockReasonQuery (a call would abort): looked up, not imported.
    using QueryReason = BOOL(WINAPI*)(HWND, LPWSTR, DWORD*);
    const auto query = reinterpret_cast<QueryReason>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "ShutdownBlockReasonQuery")));
    wchar_t reason[256] = {};
    DWORD length = 256;
    if (query == nullptr) {
        std::printf("block-reason: cannot be read here (no ShutdownBlockReasonQuery)\n");
    } else if (query(window, reason, &length)) {
        std::printf("block-reason: %s\n", Utf8(reason).c_str());
    } else {
        std::printf("block-reason: none (error %lu)\n", GetLastError());
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc == 2 ? argv[1] : L"";
    if (command != L"query" && command != L"close") {
        std::fprintf(stderr, "usage: vmidi-session query|close\n");
        return 2;
    }
    HWND window = FindWindowW(nullptr, kWindowTitle);
    if (window == nullptr) {
        std::printf("no installer window\n");
        return 1;
    }
    if (command == L"query") {
        return Query(window);
    }
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    std::printf("sent: close\n");
    return 0;
}
