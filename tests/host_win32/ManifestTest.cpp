// The version resource and the application manifest, read as Windows reads them: this test
// program carries the installer's resources, so the loader has set up its process from the
// same manifest as the installer's.
#include "QvzVersion.h"
#include "host/win32/WinApi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

namespace qvz {
namespace {

std::vector<uint8_t> OwnVersionInfo() {
    wchar_t path[MAX_PATH] = {};
    if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) {
        return {};
    }
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    std::vector<uint8_t> info(size);
    if (size == 0 || !GetFileVersionInfoW(path, 0, size, info.data())) {
        return {};
    }
    return info;
}

std::wstring VersionString(std::vector<uint8_t>& info, const wchar_t* name) {
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) {
        return {};
    }
    return std::wstring(static_cast<const wchar_t*>(value));
}

// A function the system may lack, looked up rather than imported.
template <typename Function>
Function Lookup(const wchar_t* module, const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(module), name)));
}

std::wstring GuidText(const GUID& id) {
    wchar_t text[40] = {};
    std::swprintf(text, 40, L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0],
                  id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
                  id.Data4[7]);
    return text;
}

std::wstring Wide(const char* ascii) {
    return std::wstring(ascii, ascii + std::strlen(ascii));
}

TEST(InstallerManifest, VersionResourceNamesTheReleaseAndItsCommit) {
    std::vector<uint8_t> info = OwnVersionInfo();
    ASSERT_FALSE(info.empty());
    void* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &fixed, &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    const auto* version = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    EXPECT_EQ(version->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(version->dwFileVersionMS, MAKELONG(QVZ_VERSION_MINOR, QVZ_VERSION_MAJOR));
    EXPECT_EQ(version->dwProductVersionMS, MAKELONG(QVZ_VERSION_MINOR, QVZ_VERSION_MAJOR));
    EXPECT_EQ(version->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(VersionString(info, L"ProductName"), L"QVZ Installer");
    EXPECT_EQ(VersionString(info, L"ProductVersion"), L"1.20");
    EXPECT_EQ(VersionString(info, L"FileVersion"), Wide(QVZ_VERSION_AND_COMMIT_TEXT));
    EXPECT_EQ(VersionString(info, L"OriginalFilename"), L"QvzInstaller.exe");
}

// asInvoker: started by a user, it runs as that user, with no elevation prompt.
TEST(InstallerManifest, RunsAsTheUserWhoStartsIt) {
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
    SIZE_T written = 0;
    ASSERT_TRUE(QueryActCtxW(0, nullptr, nullptr, RunlevelInformationInActivationContext, &level,
                             sizeof(level), &written))
        << GetLastError();
    EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_FALSE(level.UiAccess);
}

// As Windows 10 and Wine lay the answer out: each element with the highest version tested,
// which the older declaration in our headers lacks.
struct CompatibilityElement {
    GUID id;
    DWORD type; // ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS: a supported Windows version
    ULONGLONG maxVersionTested;
};
struct CompatibilityInformation {
    DWORD count;
    CompatibilityElement elements[16];
};

// Without them Windows 8.1 and later treat the program as one made for Windows Vista.
TEST(InstallerManifest, NamesTheWindowsVersionsItWasMadeFor) {
    CompatibilityInformation info{};
    SIZE_T written = 0;
    ASSERT_TRUE(QueryActCtxW(0, nullptr, nullptr, CompatibilityInformationInActivationContext,
                             &info, sizeof(info), &written))
        << GetLastError();
    std::vector<std::wstring> ids;
    for (DWORD i = 0; i < info.count && i < 16; ++i) {
        EXPECT_EQ(info.elements[i].type, static_cast<DWORD>(ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS));
        ids.push_back(GuidText(info.elements[i].id));
    }
    EXPECT_EQ(ids, (std::vector<std::wstring>{L"{8E0F7A12-BFB3-4FE8-B9A5-48FD50A15A9A}",
                                              L"{1F676C76-80E1-4239-95BB-83D0F6D0DA78}",
                                              L"{4A2F28E3-53B9-4441-BA9C-D69D4A4A6E38}",
                                              L"{35138B9A-5D96-4FBD-8E2D-A2440225F93A}"}));
}

// Version 6 of the common controls draws them in the system's visual style. The loader took
// them from the side-by-side store, as the manifest asks (Wine's copy there reports 5.81 from
// DllGetVersion, so the folder tells).
TEST(InstallerManifest, LoadsTheCommonControlsOfVersion6) {
    HMODULE controls = GetModuleHandleW(L"comctl32.dll");
    ASSERT_NE(controls, nullptr);
    wchar_t path[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameW(controls, path, MAX_PATH), 0u);
    std::wstring folder = path;
    for (wchar_t& c : folder) {
        c = static_cast<wchar_t>(towlower(c));
    }
    EXPECT_NE(folder.find(L"\\winsxs\\"), std::wstring::npos) << folder;
    EXPECT_NE(folder.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6."),
              std::wstring::npos)
        << folder;
}

// Per-monitor aware: the window is drawn at each monitor's own DPI, never stretched blurry.
TEST(InstallerManifest, IsAwareOfEachMonitorsDpi) {
    wchar_t value[64] = {};
    SIZE_T written = 0;
    ASSERT_TRUE(QueryActCtxSettingsW(0, nullptr,
                                     L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                                     L"dpiAwareness", value, 64, &written))
        << GetLastError();
    EXPECT_EQ(std::wstring(value), L"PerMonitorV2, PerMonitor");
    ASSERT_TRUE(QueryActCtxSettingsW(0, nullptr,
                                     L"http://schemas.microsoft.com/SMI/2005/WindowsSettings",
                                     L"dpiAware", value, 64, &written))
        << GetLastError();
    EXPECT_EQ(std::wstring(value), L"true/pm");

    // What the system made of it for this process.
    using ThreadContext = HANDLE(WINAPI*)();
    using AwarenessOf = int(WINAPI*)(HANDLE);
    const auto threadContext = Lookup<ThreadContext>(L"user32.dll", "GetThreadDpiAwarenessContext");
    const auto awarenessOf =
        Lookup<AwarenessOf>(L"user32.dll", "GetAwarenessFromDpiAwarenessContext");
    ASSERT_NE(threadContext, nullptr);
    ASSERT_NE(awarenessOf, nullptr);
    constexpr int kPerMonitorAware = 2;
    EXPECT_EQ(awarenessOf(threadContext()), kPerMonitorAware);
}

} // namespace
} // namespace qvz
