// The loader handler on a host whose working directory and files live in memory.
#include "app/InstallerDlg.h"
#include "datafile/ContainerWriter.h"
#include "host/Host.h"
#include "host/WindowIds.h"
#include "midi/MidiServices.h"

#include <gtest/gtest.h>

#include <map>

namespace qvz {
namespace {

using Bytes = std::vector<uint8_t>;

class MemoryFile final : public IHostFile {
public:
    MemoryFile(Bytes bytes, uint64_t length, std::string readError)
        : m_bytes(std::move(bytes)), m_length(length), m_readError(std::move(readError)) {}
    uint64_t Length() override { return m_length; }
    bool Read(uint8_t* dst, uint32_t count, std::string& errorText) override {
        if (!m_readError.empty() || count > m_bytes.size()) {
            errorText = m_readError.empty() ? "Reached the end of the file." : m_readError;
            return false;
        }
        std::copy(m_bytes.begin(), m_bytes.begin() + count, dst);
        return true;
    }

private:
    Bytes m_bytes;
    uint64_t m_length;
    std::string m_readError;
};

// Opens only names it holds exactly, as a file system that tells letter case apart.
class FileHost final : public IHost {
public:
    struct File {
        Bytes bytes;
        std::string openError;
        std::string readError;
        uint64_t length = UINT64_MAX; // UINT64_MAX: the size of `bytes`
    };

    int RunModal(IDialogClient&) override { return 0; }
    void EndDialog(int) override {}
    bool PostToMain(uint32_t message, uintptr_t wParam, intptr_t) override {
        posted.push_back(message == kMsgCommand ? static_cast<uint32_t>(wParam) : message);
        return true;
    }
    void SetTimer(uint32_t, uint32_t) override {}
    void KillTimer(uint32_t) override {}
    void Sleep(uint32_t) override {}
    int MessageBox(const std::string& text, BoxIcon icon, BoxButtons buttons) override {
        EXPECT_EQ(icon, BoxIcon::Exclamation);
        EXPECT_EQ(buttons, BoxButtons::Ok);
        events.push_back("box: " + text);
        return kIdOk;
    }
    void SetControlText(int id, const std::string& text) override {
        if (id == kIdStatus) {
            events.push_back("status: " + text);
        }
    }
    std::string GetControlText(int) override { return {}; }
    void EnableControl(int, bool) override {}
    void ProgressSetRange(int, int32_t, int32_t) override {}
    void ProgressSetStep(int, int32_t) override {}
    void ProgressSetPos(int, int32_t) override {}
    void ProgressDeltaPos(int, int32_t) override {}
    uint16_t SystemLanguageId() override { return 1033; }
    std::unique_ptr<IHostFile> OpenFile(const std::string& name, std::string& error) override {
        opened.push_back(name);
        auto it = files.find(name);
        if (it == files.end() || !it->second.openError.empty()) {
            error = it == files.end() ? "The system cannot find the file specified."
                                      : it->second.openError;
            return nullptr;
        }
        const File& f = it->second;
        return std::make_unique<MemoryFile>(
            f.bytes, f.length == UINT64_MAX ? f.bytes.size() : f.length, f.readError);
    }
    std::vector<std::string> ListFiles(const std::string& pattern) override {
        EXPECT_EQ(pattern, "*.qvz");
        std::vector<std::string> names;
        for (const auto& [name, file] : files) {
            names.push_back(name);
        }
        return names;
    }
    bool CreateInstanceGuard(const std::string&) override { return true; }

    std::map<std::string, File> files;
    std::vector<std::string> events;
    std::vector<uint32_t> posted;
    std::vector<std::string> opened;
};

class NoMidi final : public IMidiServices {
public:
    uint32_t InGetNumDevs() override { return 0; }
    MmResult InGetDevCaps(uint32_t, MidiInCaps*) override { return kMmBadDeviceId; }
    MmResult InOpen(MidiInHandle*, uint32_t, MidiInProc, uintptr_t) override {
        return kMmBadDeviceId;
    }
    MmResult InStart(MidiInHandle) override { return kMmInvalHandle; }
    MmResult InStop(MidiInHandle) override { return kMmInvalHandle; }
    MmResult InReset(MidiInHandle) override { return kMmInvalHandle; }
    MmResult InClose(MidiInHandle) override { return kMmInvalHandle; }
    MmResult InPrepareHeader(MidiInHandle, MidiHeader*, uint32_t) override {
        return kMmInvalHandle;
    }
    MmResult InUnprepareHeader(MidiInHandle, MidiHeader*, uint32_t) override {
        return kMmInvalHandle;
    }
    MmResult InAddBuffer(MidiInHandle, MidiHeader*, uint32_t) override { return kMmInvalHandle; }
    uint32_t OutGetNumDevs() override { return 0; }
    MmResult OutGetDevCaps(uint32_t, MidiOutCaps*) override { return kMmBadDeviceId; }
    MmResult OutOpen(MidiOutHandle*, uint32_t) override { return kMmBadDeviceId; }
    MmResult OutPrepareHeader(MidiOutHandle, MidiHeader*, uint32_t) override {
        return kMmInvalHandle;
    }
    MmResult OutUnprepareHeader(MidiOutHandle, MidiHeader*, uint32_t) override {
        return kMmInvalHandle;
    }
    MmResult OutLongMsg(MidiOutHandle, MidiHeader*, uint32_t) override { return kMmInvalHandle; }
    MmResult OutReset(MidiOutHandle) override { return kMmInvalHandle; }
    MmResult OutClose(MidiOutHandle) override { return kMmInvalHandle; }
    uint32_t TimeGetTime() override { return 0; }
};

class Loader : public ::testing::Test {
protected:
    // Runs the handler for model NV10 (data file NV1X.qvz).
    void Open(const std::string& model = "NV10") {
        dlg.m_modelName = model;
        dlg.m_slots[3].name = "left over";
        dlg.m_slots[3].size = 9;
        dlg.OnOpenDataFile();
    }

    static std::vector<std::string> FailureEnding(const std::string& text) {
        return {"status: Data File Open.", "box: " + text, "status: "};
    }

    FileHost host;
    NoMidi midi;
    CInstallerDlg dlg{host, midi};
};

TEST_F(Loader, LoadsTheScriptAndStartsIt) {
    const std::string script = "KEYWORD,\"K\"\r\nRESET_BAUDRATE \t\r\n\r\n  ";
    host.files["NV1X.qvz"].bytes = BuildDataFile(script, {{"Main", {1, 2, 3}}});
    dlg.m_scriptPos = 7;
    Open("NV11");
    EXPECT_EQ(host.events, (std::vector<std::string>{"status: Data File Open.",
                                                     "status: Data File Open. -> OK!"}));
    EXPECT_EQ(host.posted, (std::vector<uint32_t>{EV_SCRIPT_BEGIN, EV_ALL_BAR_INIT}));
    EXPECT_EQ(dlg.m_scriptText, "KEYWORD,\"K\"\r\nRESET_BAUDRATE");
    EXPECT_EQ(dlg.m_scriptLength, dlg.m_scriptText.size());
    EXPECT_EQ(dlg.m_scriptPos, 0u);
    EXPECT_EQ(dlg.m_entriesOffset, script.size() + 4);
    EXPECT_EQ(dlg.m_dataFileSize, host.files["NV1X.qvz"].bytes.size());
    EXPECT_TRUE(dlg.m_slots[3].name.empty());
    EXPECT_EQ(dlg.m_slots[3].size, 0u);
    ASSERT_TRUE(dlg.FindEntry("main"));
    EXPECT_EQ(dlg.ReadU32BE(), 3u);
}

TEST_F(Loader, ScriptEndsAtAZeroByteAndMayBeOnlyWhiteSpace) {
    host.files["NV1X.qvz"].bytes = BuildDataFile(std::string("IF\r\n\0ENDIF", 10), {});
    Open();
    EXPECT_EQ(dlg.m_scriptText, "IF");
    host.files["NV1X.qvz"].bytes = BuildDataFile(" \r\n\t", {});
    host.events.clear();
    host.posted.clear();
    Open();
    EXPECT_EQ(dlg.m_scriptText, "");
    EXPECT_EQ(dlg.m_scriptLength, 0u);
    EXPECT_EQ(host.posted, (std::vector<uint32_t>{EV_SCRIPT_BEGIN, EV_ALL_BAR_INIT}));
}

TEST_F(Loader, OpensTheFileUnderTheNameItIsListedWith) {
    host.files["nv1x.QVZ"].bytes = BuildDataFile("IF", {});
    Open();
    EXPECT_EQ(host.opened, (std::vector<std::string>{"nv1x.QVZ"}));
    EXPECT_EQ(dlg.m_scriptText, "IF");
}

TEST_F(Loader, DamagedFilesEndTheRunWithTheirMessage) {
    Bytes good = BuildDataFile("IF", {});
    Bytes badSum = good;
    badSum.back() ^= 1;
    Bytes longScript = {0, 0, 0, 9, 0xB6, 0xB9, 0, 0, 1, 0x6F};
    struct Case {
        const char* what;
        std::string model;
        Bytes bytes;
        uint64_t length;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"model not in the table", "NV99", good, UINT64_MAX, "Data File is not found."},
        {"empty model name", "", good, UINT64_MAX, "Data File is not found."},
        {"four zero bytes", "NV10", Bytes(4, 0), UINT64_MAX, "Data File is Broken."},
        {"three bytes", "NV10", Bytes(3, 0), UINT64_MAX, "Data File is Broken."},
        {"checksum differs", "NV10", badSum, UINT64_MAX, "Data File is Broken."},
        {"script longer than the file", "NV10", longScript, UINT64_MAX, "Data File is Broken."},
        {"file of 4 GiB or more", "NV10", good, uint64_t{1} << 32, "Memory is insufficient."},
    };
    for (const Case& c : cases) {
        host.files.clear();
        host.events.clear();
        host.posted.clear();
        host.files["NV1X.qvz"] = {c.bytes, "", "", c.length};
        dlg.m_scriptPos = 5;
        Open(c.model);
        EXPECT_EQ(host.events, FailureEnding(c.text)) << c.what;
        EXPECT_EQ(host.posted, (std::vector<uint32_t>{kMsgClose})) << c.what;
        EXPECT_EQ(dlg.m_scriptPos, 0u) << c.what;
    }
}

TEST_F(Loader, AFileThatCannotBeOpenedOrReadShowsThePlatformTextAndStandsStill) {
    host.files["NV1X.qvz"] = {BuildDataFile("IF", {}), "Access is denied.", "", UINT64_MAX};
    Open();
    EXPECT_EQ(host.events,
              (std::vector<std::string>{"status: Data File Open.", "box: Access is denied."}));
    EXPECT_TRUE(host.posted.empty());

    host.events.clear();
    host.files["NV1X.qvz"] = {BuildDataFile("IF", {}), "", "The device is not ready.", UINT64_MAX};
    Open();
    EXPECT_EQ(host.events, (std::vector<std::string>{"status: Data File Open.",
                                                     "box: The device is not ready."}));
    EXPECT_TRUE(host.posted.empty());
}

} // namespace
} // namespace qvz
