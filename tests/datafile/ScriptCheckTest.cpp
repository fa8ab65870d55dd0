// The authoring check: what it finds in a script, by line and kind. Whether the installer
// really stops, skips or ignores where it says is shown against whole installs in
// tests/e2e (ScriptCheckInstallTest).
#include "datafile/ContainerWriter.h"
#include "datafile/FileReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvz {
namespace {

using Bytes = std::vector<uint8_t>;

// The capital in Data.bin matters: scripts and added entries spell it data.bin, which exercises
// the comparison in small letters.
const std::vector<StoredEntry> kEntries = {
    {"main.bin", Bytes(0x100, 0x5A)},
    {"Data.bin", Bytes(0x40, 0x11)},
};

// Builds a well-formed container around the script, so that findings come from the script or the
// file name and not from damage. The default name is one the model table knows; otherwise each
// report would carry a model finding as well.
FileReport Inspect(const std::string& script, const std::vector<StoredEntry>& entries = kEntries,
                   const std::string& fileName = "NV1X.qvz") {
    return InspectDataFile(BuildDataFile(script, entries), fileName);
}

// "LINE kind" for each finding, in order.
std::vector<std::string> Found(const FileReport& report) {
    std::vector<std::string> found;
    // The order is kept as reported and not sorted, so the expected lists also fix the order of
    // findings.
    for (const Finding& f : report.findings) {
        found.push_back(std::to_string(f.line) + " " + f.kind);
    }
    return found;
}

using Lines = std::vector<std::string>;

TEST(ScriptCheck, FindsWhatTheInstallerWouldDoOtherThanMeant) {
    struct Case {
        const char* what;
        std::string script;
        Lines found;
    };
    const std::string ok = "SET_UPDATE_MODE_ON\r\nOPEN_DATA_FILE,0,main.bin\r\n";
    const Case cases[] = {
        {"a clean script",
         ok + "IF\r\nAREA_CHECK,0,0,0,10\r\nUPDATE_DEVICE,0,100,0\r\nENDIF\r\n"
              "SET_UPDATE_MODE_OFF",
         {}},
        {"keywords in small letters, comments, empty lines",
         "# "
         "c\r\n;c\r\n\r\nkeyword,\"K\"\r\nopen_data_file,1,\"MAIN.BIN\"\r\nupdate_block,0,10,1,"
         "0\r\n"
         "set_update_mode_off",
         {}},
        {"an unknown command", ok + "BOGUS_COMMAND,1,2\r\nSET_UPDATE_MODE_OFF", {"3 ignored"}},
        {"blanks around a keyword",
         ok + " ENDIF\r\nIF \r\nSET_UPDATE_MODE_OFF",
         {"3 ignored", "4 ignored"}},
        {"a command after another's arguments",
         "SET_UPDATE_MODE_ON,RESET_BAUDRATE\r\nOPEN_DATA_FILE,0,main.bin,extra,more\r\nX",
         {"1 runs-as-command", "2 ignored", "3 ignored"}},
        {"an entry that is not in the file",
         ok + "OPEN_DATA_FILE,1,nothere\r\nX",
         {"3 load-failure", "4 ignored"}},
        {"a plain entry of no bytes",
         ok + "OPEN_DATA_FILE,1,empty\r\nX",
         {"3 load-failure", "4 ignored"}},
        {"two entries the loader cannot tell apart",
         ok + "OPEN_DATA_FILE,1,data.bin\r\nX",
         {"3 ambiguous-entry", "4 ignored"}},
        {"a slot never opened",
         ok + "UPDATE_DEVICE,0,100,2\r\nUPDATE_BLOCK,0,10,3,0\r\nIF\r\nAREA_CHECK,4,0,0,1\r\n"
              "ENDIF",
         {"3 skipped", "4 skipped", "6 skipped"}},
        {"UPDATE_AREA's slot 0 never opened",
         "OPEN_DATA_FILE,1,main.bin\r\nUPDATE_AREA,0,100,0,0,0\r\nUPDATE_AREA,0,100,0,0,1\r\nX",
         {"2 skipped", "3 script-error", "4 ignored"}},
        {"a slot loaded again under another name",
         ok + "OPEN_DATA_FILE,0,data.bin\r\nX",
         {"3 not-loaded", "4 ignored"}},
        {"numbers the installer refuses",
         "KEYWORD," + std::string(45, 'k') +
             "\r\nSET_UPDATE_DEVICE,80,MAIN\r\nOPEN_DATA_FILE,32,main.bin\r\n" + ok +
             "IF\r\nAREA_CHECK,0,0,0,DF9\r\nAREA_CHECK,0,F8,0,9\r\nENDIF\r\n"
             "UPDATE_DEVICE,0,100,0,100\r\nUPDATE_DEVICE,0,0,0\r\nUPDATE_BLOCK,0,10,0,100\r\n"
             "UPDATE_AREA,0,100,0,0,101\r\nUPDATE_AREA,0,0,0,0,1\r\nUPDATE_AREA,0,100,0\r\nX",
         {"1 script-error", "2 script-error", "3 script-error", "7 script-error", "8 script-error",
          "10 script-error", "11 script-error", "12 script-error", "13 script-error",
          "14 script-error", "15 script-error", "16 ignored"}},
        {"arguments missing on their line",
         ok + "SET_UPDATE_DEVICE,1\r\nUPDATE_BLOCK,0,10\r\nX",
         {"3 arguments", "4 ignored", "5 ignored"}},
        {"the last argument at the script's end",
         ok + "SET_UPDATE_DEVICE,1,MAIN",
         {"3 script-error"}},
        {"KEYWORD as the last line", ok + "KEYWORD,K", {"3 keyword"}},
        {"IF blocks",
         ok + "ENDIF\r\nIF\r\nIF\r\nAREA_CHECK,0,0,0,1\r\nENDIF\r\nIF\r\nENDIF\r\n"
              "AREA_CHECK,0,0,0,1\r\nIF\r\nX",
         {"3 if-block", "5 if-block", "9 if-block", "10 if-block", "11 if-block", "12 ignored"}},
        {"LF alone: the first line stops the run, the others are counted",
         "# ok\nSET_UPDATE_MODE_ON\nOPEN_DATA_FILE,0,main.bin\r\nKEYWORD,K\nX\nY",
         {"2 script-error", "4 line-ends", "6 ignored"}},
        {"text after a zero byte is no script",
         ok + "X" + std::string(1, '\0') + "\r\nBOGUS",
         {"3 ignored"}},
        {"an empty script", "  \r\n", {"0 empty-script"}},
    };
    // The added data.bin collides with Data.bin, and empty has no bytes; the cases on ambiguous
    // and failing loads need them. They go into a copy, so the other tests keep entries with
    // distinct names.
    std::vector<StoredEntry> entries = kEntries;
    entries.push_back({"data.bin", Bytes(4, 1)});
    entries.push_back({"empty", {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FileReport report = Inspect(c.script, entries);
        // Soundness is about the container alone: it stays true even for scripts that would stop
        // the install.
        EXPECT_TRUE(report.sound) << report.verdict;
        EXPECT_EQ(Found(report), c.found);
        for (const Finding& f : report.findings) {
            for (const char ch : f.text) {
                // Finding texts must be printable ASCII whatever the script holds. A byte of 80 or
                // more fails this whether char is signed (it is negative) or unsigned (it is above
                // 7E).
                ASSERT_TRUE(ch >= 0x20 && ch < 0x7F) << f.text;
            }
        }
    }
}

TEST(ScriptCheck, SaysWhereTheInstallerStopsAndWhy) {
    const FileReport lf =
        Inspect("KEYWORD,K\r\nSET_UPDATE_MODE_ON\nSET_UPDATE_MODE_OFF\nRESET_BAUDRATE");
    // ASSERT rather than EXPECT, as the lines below index into the findings.
    ASSERT_EQ(lf.findings.size(), 2u);
    EXPECT_EQ(lf.findings[0].text, "the line ends with LF alone (no CR before it): the installer "
                                   "stops here with \"Script Error.\"");
    EXPECT_EQ(lf.findings[1].text, "1 more line ends with LF alone (3)");
    // The stop itself counts as one of the two warnings.
    EXPECT_EQ(lf.verdict, "sound container, but the install stops at script line 2 (2 warnings)");

    const FileReport crossed = Inspect("SET_UPDATE_DEVICE,1\r\nOPEN_DATA_FILE,0,main.bin\r\nX");
    ASSERT_FALSE(crossed.findings.empty());
    EXPECT_EQ(crossed.findings[0].text,
              "SET_UPDATE_DEVICE has fewer arguments on its line than it reads: its device name "
              "is taken from line 2, \"OPEN_DATA_FILE\", which then does not run as written");

    // The second of the two findings is the stray X; the first must name both spellings and say
    // which entry wins, the earlier one.
    const FileReport twice =
        Inspect("OPEN_DATA_FILE,0,data.bin\r\nX", {{"Data.bin", {1}}, {"data.bin", {2}}});
    ASSERT_EQ(twice.findings.size(), 2u);
    EXPECT_EQ(twice.findings[0].text,
              "entries \"Data.bin\" and \"data.bin\" are one name to the installer, which "
              "compares names in small letters: it loads the first, \"Data.bin\"");
    // An ignored line is a warning but does not stop the install, so the verdict still opens with
    // "sound"; with no findings it is that word alone.
    EXPECT_EQ(Inspect("X").verdict, "sound, 1 warning");
    EXPECT_EQ(Inspect("KEYWORD,K\r\nSET_UPDATE_MODE_ON").verdict, "sound");
}

// The installer picks the file by the model's code; a file under another name, or whose
// MODEL_NAME another file serves, is not what its author meant to ship.
TEST(ScriptCheck, ChecksTheFilesNameAgainstTheModelTable) {
    const std::string script = "MODEL_NAME,\"NV20\"\r\nSET_UPDATE_MODE_ON";
    // File names are compared without regard to case, so both spellings pass.
    EXPECT_EQ(Found(Inspect(script, kEntries, "NV2X.qvz")), Lines{});
    EXPECT_EQ(Found(Inspect(script, kEntries, "nv2x.QVZ")), Lines{});
    const FileReport renamed = Inspect(script, kEntries, "NV1X.qvz");
    ASSERT_EQ(Found(renamed), Lines{"1 model"});
    EXPECT_EQ(renamed.findings[0].text, "MODEL_NAME \"NV20\" is served by NV2X.qvz, not by this "
                                        "file: the installer gives NV1X.qvz to NV10 and NV11");
    EXPECT_EQ(Found(Inspect(script, kEntries, "update.qvz")), Lines{"0 model"});
    // Here the file name is right, but the model code written as nv20 is still reported.
    EXPECT_EQ(Found(Inspect("MODEL_NAME,nv20\r\nX", kEntries, "NV2X.qvz")),
              (Lines{"1 model", "2 ignored"}));
    EXPECT_EQ(Found(Inspect(script, kEntries, "")), Lines{}); // no name to check
}

// A script of a million commas on one line is read once, as the installer reads it.
TEST(ScriptCheck, ReadsALongLineOnce) {
    // 2^20 commas make over a million empty arguments, which must fold into one finding. Starting
    // again from the head of the line at each comma would visit about 2^39 characters.
    const FileReport report = Inspect("OPEN_DATA_FILE,0,main.bin," + std::string(1 << 20, ','));
    EXPECT_EQ(Found(report), Lines{"1 ignored"});
}

} // namespace
} // namespace qvz
