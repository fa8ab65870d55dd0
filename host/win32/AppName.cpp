/*
 * Cuts an executable path down to the bare program name; the running program's own path is first
 * fetched into a buffer that grows until it fits.
 */
#include "host/win32/AppName.h"

#include "host/win32/WinApi.h"

namespace qvz {

std::wstring AppNameFromPath(std::wstring_view path) {
    const size_t slash = path.find_last_of(L"\\/:");
    std::wstring_view name = slash == std::wstring_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of(L'.');
    // A leading dot is not taken as the start of an extension: ".exe" stays whole, while
    // "C:\a\setup.v2.exe" gives "setup.v2".
    if (dot != std::wstring_view::npos && dot != 0) {
        name = name.substr(0, dot);
    }
    return std::wstring(name);
}

std::wstring RunningAppName() {
    // Long paths do not fit MAX_PATH: grow until the whole name fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // A path that was cut short returns the full buffer size, so only a smaller length proves
        // it complete.
        if (length < path.size()) {
            path.resize(length);
            return AppNameFromPath(path);
        }
        if (path.size() >= 32768) {
            return {};
        }
        path.resize(path.size() * 2);
    }
}

} // namespace qvz
