/*
 * Converts text between UTF-8 and the platform's UTF-16, asking for the needed size first and then
 * filling a string of that size. Empty input and input longer than INT_MAX give an empty string.
 */
#include "host/win32/TextConversion.h"

#include "host/win32/WinApi.h"

#include <climits>

namespace qvz {

namespace {
std::wstring ToWide(UINT codePage, DWORD flags, std::string_view text) {
    const int length = static_cast<int>(text.size());
    // The length is passed explicitly, so the view needs no terminating null and the result counts
    // none.
    const int wideLength = MultiByteToWideChar(codePage, flags, text.data(), length, nullptr, 0);
    if (wideLength <= 0) {
        return {};
    }
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), length, wide.data(), wideLength);
    return wide;
}
} // namespace

std::wstring Utf8ToWide(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    // The strict flag makes invalid bytes fail instead of becoming replacement characters. Empty
    // input has already returned, so an empty result here means failure and selects the ANSI code
    // page.
    std::wstring wide = ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, text);
    if (wide.empty()) {
        wide = ToWide(CP_ACP, 0, text);
    }
    return wide;
}

std::string WideToUtf8(std::wstring_view text) {
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int utf8Length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (utf8Length <= 0) {
        return {};
    }
    std::string utf8(static_cast<size_t>(utf8Length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), utf8Length, nullptr, nullptr);
    return utf8;
}

} // namespace qvz
