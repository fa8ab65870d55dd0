#pragma once

#include <cstdint>

namespace qvz {

inline constexpr uint16_t kLangJapanese = 1041;

// The texts the window shows in English whatever the language.
inline constexpr const char* kMsgError = "Error!!\n\r Pleas Close This Application.";
inline constexpr const char* kMsgNoMemory = "Memory is insufficient.";

// The eight message texts of the installer window, UTF-8.
struct MessageTexts {
    const char* connect;
    const char* closeApps;
    const char* doNotInterrupt;
    const char* clickOk;
    const char* driverFailed;
    const char* loadFailed;
    const char* completed;
    const char* timeOut;
};

extern const MessageTexts kEnglishTexts;
extern const MessageTexts kJapaneseTexts;

// Japanese for language id 1041, English for every other.
const MessageTexts& SelectMessageTexts(uint16_t langId);

// Why ending the session is held back while an install runs, in the same language: shown by
// the platform beside the program's name (ours, not one of the eight texts).
const char* SessionEndReason(uint16_t langId);

} // namespace qvz
