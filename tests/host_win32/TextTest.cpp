/*
 * Checks three Windows text helpers: conversion between UTF-8 and UTF-16, the program name cut out
 * of a path, and the text for a system error code. The tests share no state, so they can run in
 * any order.
 */
#include "host/win32/AppName.h"
#include "host/win32/SystemErrorText.h"
#include "host/win32/TextConversion.h"
#include "host/win32/WinApi.h"

#include <gtest/gtest.h>

namespace qvz {
namespace {

TEST(TextConversion, Utf8AndWideRoundTrip) {
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        {"", L""},
        {"Time Out.", L"Time Out."},
        {"Error!!\n\r Pleas Close This Application.", L"Error!!\n\r Pleas Close This Application."},
        {"\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\xA0\xE3\x82\xA2\xE3\x82\xA6\xE3\x83\x88",
         L"\u30BF\u30A4\u30E0\u30A2\u30A6\u30C8"},
        {"\xF0\x9F\x8E\xB9", L"\U0001F3B9"}, // outside the basic plane: a surrogate pair
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
    }
}

TEST(TextConversion, BytesThatAreNotUtf8AreReadInTheAnsiCodePage) {
    // E9 opens a three-byte sequence but a space follows it, and 82 and A0 are continuation bytes
    // with no lead byte.
    const std::string ansi = "caf\xE9 \x82\xA0"; // no valid UTF-8 sequence
    wchar_t expected[16] = {};
    // The system call supplies the expectation, so the test holds under whichever ANSI code page
    // the machine uses.
    const int length =
        MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), expected, 16);
    EXPECT_EQ(Utf8ToWide(ansi), std::wstring(expected, static_cast<size_t>(length)));
}

TEST(AppName, FileNameWithoutFolderAndExtension) {
    struct Case {
        const wchar_t* path;
        const wchar_t* name;
    };
    // Only the last dot of the last path part counts: setup.tool.exe gives setup.tool, and the dot
    // in dir.x cuts nothing.
    const Case cases[] = {
        {L"C:\\Program Files\\QVZ\\QvzInstaller.exe", L"QvzInstaller"},
        {L"Z:/tmp/build/host_win32_tests.exe", L"host_win32_tests"},
        {L"C:\\v1.2\\setup.tool.exe", L"setup.tool"},
        {L"C:\\dir.x\\noext", L"noext"},
        {L"QvzInstaller.EXE", L"QvzInstaller"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppNameFromPath(c.path), c.name) << c.path;
    }
}

TEST(SystemErrorText, PlatformTextWithoutTrailingLineBreak) {
    const std::string text = SystemErrorText(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find_last_of("\r\n"), std::string::npos) << text;
    // Bit 29 marks application-defined codes, which have no system text, so the code itself is
    // written as an unsigned decimal.
    EXPECT_EQ(SystemErrorText(0xE0AB0001u), "Error 3769303041.");
}

} // namespace
} // namespace qvz
