// The loader handler on a host whose working directory and files live in memory.
#include "app/InstallerDlg.h"
#include "datafile/ContainerWriter.h"
#include "testing/doubles/NoMidi.h"
#include "testing/doubles/RecordingHost.h"

#include <gtest/gtest.h>

namespace qvz {
namespace {

using Bytes = std::vector<uint8_t>;

// Fixture for OnOpenDataFile: a test puts files into host.files, calls Open, then compares the
// recorded output and posted events with whole expected lists, so an extra or missing step fails
// too.
class Loader : public ::testing::Test {
protected:
    // Runs the handler for model NV10 (data file NV1X.qvz).
    void Open(const std::string& model = "NV10") {
        dlg.m_modelName = model;
        // Slot 3 is dirtied before each run, so that a test can tell a handler that clears the
        // slots from one that merely leaves them alone.
        dlg.m_slots[3].name = "left over";
        dlg.m_slots[3].size = 9;
        dlg.OnOpenDataFile();
    }

    // The closing empty status is part of the expectation: after the message box the handler
    // blanks the status line.
    static std::vector<std::string> FailureEnding(const std::string& text) {
        return {"status: Data File Open.", "box: " + text, "status: "};
    }

    // dlg is built from references to host and midi, so both must be declared before it; members
    // are constructed in this order and destroyed in reverse.
    RecordingHost host;
    NoMidi midi;
    CInstallerDlg dlg{host, midi};
};

TEST_F(Loader, LoadsTheScriptAndStartsIt) {
    const std::string script = "KEYWORD,\"K\"\r\nRESET_BAUDRATE \t\r\n\r\n  ";
    host.files["NV1X.qvz"].bytes = BuildDataFile(script, {{"Main", {1, 2, 3}}});
    dlg.m_scriptPos = 7;
    // NV11 is served by the same NV1X.qvz as the default NV10.
    Open("NV11");
    EXPECT_EQ(host.Shown(), (std::vector<std::string>{"status: Data File Open.",
                                                      "status: Data File Open. -> OK!"}));
    EXPECT_EQ(host.Posted(), (std::vector<uint32_t>{EV_SCRIPT_BEGIN, EV_ALL_BAR_INIT}));
    EXPECT_EQ(dlg.m_scriptText, "KEYWORD,\"K\"\r\nRESET_BAUDRATE");
    EXPECT_EQ(dlg.m_scriptLength, dlg.m_scriptText.size());
    EXPECT_EQ(dlg.m_scriptPos, 0u);
    // The offset counts the stored script, not the trimmed one: 35 characters plus the four length
    // bytes give 39, while m_scriptLength is 27 once the trailing white space is gone.
    EXPECT_EQ(dlg.m_entriesOffset, script.size() + 4);
    EXPECT_EQ(dlg.m_dataFileSize, host.files["NV1X.qvz"].bytes.size());
    EXPECT_TRUE(dlg.m_slots[3].name.empty());
    EXPECT_EQ(dlg.m_slots[3].size, 0u);
    ASSERT_TRUE(dlg.FindEntry("main"));
    // FindEntry matched "main" to "Main" and left the read position at the entry's size, 3 for the
    // bytes {1, 2, 3}.
    EXPECT_EQ(dlg.ReadU32BE(), 3u);
}

TEST_F(Loader, ScriptEndsAtAZeroByteAndMayBeOnlyWhiteSpace) {
    // The explicit length of 10 keeps the zero byte and the ENDIF behind it; built from the bare
    // literal, the string would end at the zero.
    host.files["NV1X.qvz"].bytes = BuildDataFile(std::string("IF\r\n\0ENDIF", 10), {});
    Open();
    EXPECT_EQ(dlg.m_scriptText, "IF");
    host.files["NV1X.qvz"].bytes = BuildDataFile(" \r\n\t", {});
    host.Forget();
    Open();
    EXPECT_EQ(dlg.m_scriptText, "");
    EXPECT_EQ(dlg.m_scriptLength, 0u);
    EXPECT_EQ(host.Posted(), (std::vector<uint32_t>{EV_SCRIPT_BEGIN, EV_ALL_BAR_INIT}));
}

TEST_F(Loader, OpensTheFileUnderTheNameItIsListedWith) {
    host.files["nv1x.QVZ"].bytes = BuildDataFile("IF", {});
    Open();
    EXPECT_EQ(host.Opened(), (std::vector<std::string>{"nv1x.QVZ"}));
    EXPECT_EQ(dlg.m_scriptText, "IF");
}

TEST_F(Loader, DamagedFilesEndTheRunWithTheirMessage) {
    Bytes good = BuildDataFile("IF", {});
    Bytes badSum = good;
    badSum.back() ^= 1;
    // The last four bytes, 16F, equal B6 + B9, so the sum over the script bytes agrees and the
    // fault lies in the length: 9 is claimed where six bytes follow.
    Bytes longScript = {0, 0, 0, 9, 0xB6, 0xB9, 0, 0, 1, 0x6F};
    struct Case {
        const char* what;
        std::string model;
        Bytes bytes;
        uint64_t length;
        const char* text;
    };
    // UINT64_MAX stands for no length override: with it, short files end as broken, whereas an
    // explicit 2^32 ends as too large although the bytes are few.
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
        host.Forget();
        host.files["NV1X.qvz"] = {c.bytes, "", "", c.length};
        // One dialog serves all cases; a position of 5 set before each run shows that it is reset
        // even when loading fails.
        dlg.m_scriptPos = 5;
        Open(c.model);
        EXPECT_EQ(host.Shown(), FailureEnding(c.text)) << c.what;
        EXPECT_EQ(host.Posted(), (std::vector<uint32_t>{kMsgClose})) << c.what;
        EXPECT_EQ(dlg.m_scriptPos, 0u) << c.what;
    }
}

// The run stops with the window open and Close enabled: the person can leave, try again.
TEST_F(Loader, AFileThatCannotBeOpenedOrReadShowsThePlatformTextAndStopsTheRun) {
    host.files["NV1X.qvz"] = {BuildDataFile("IF", {}), "Access is denied.", "", UINT64_MAX};
    Open();
    EXPECT_EQ(host.Shown(), (std::vector<std::string>{"status: Data File Open.",
                                                      "box: Access is denied.", "Close enabled"}));
    // No kMsgClose here, unlike for damaged files; only the bars are reset.
    EXPECT_EQ(host.Posted(), std::vector<uint32_t>{EV_BARS_RESET});

    host.Forget();
    // The text has moved from the second field to the third: the first run fails at opening, this
    // one at reading.
    host.files["NV1X.qvz"] = {BuildDataFile("IF", {}), "", "The device is not ready.", UINT64_MAX};
    Open();
    EXPECT_EQ(host.Shown(),
              (std::vector<std::string>{"status: Data File Open.", "box: The device is not ready.",
                                        "Close enabled"}));
    EXPECT_EQ(host.Posted(), std::vector<uint32_t>{EV_BARS_RESET});
}

} // namespace
} // namespace qvz
