/*
 * Turns a system error code into one UTF-8 message, with a numbered fallback when the system has
 * no text for it.
 */
#include "host/win32/SystemErrorText.h"

#include "host/win32/TextConversion.h"
#include "host/win32/WinApi.h"

namespace qvz {

std::string SystemErrorText(uint32_t errorCode) {
    wchar_t* buffer = nullptr;
    // The system allocates the text itself, so the address of the pointer is passed and LocalFree
    // releases it after the copy.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, errorCode, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length != 0 && buffer != nullptr) {
        text.assign(buffer, length);
    }
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    // Code 5 without a text would give "Error 5.".
    if (text.empty()) {
        return "Error " + std::to_string(errorCode) + ".";
    }
    return WideToUtf8(text);
}

} // namespace qvz
