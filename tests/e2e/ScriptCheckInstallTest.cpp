// The authoring check against the installer itself: where the check says an install stops,
// a whole install stops there, with the message it names; where it finds no stop, the
// install completes.
#include "datafile/FileReport.h"
#include "tests/e2e/InstallFixture.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace qvz::test {
namespace {

struct Case {
    const char* name;
    std::string script;
};

const std::string kHead = "KEYWORD,K\r\nSET_UPDATE_MODE_ON\r\nUP_BAUDRATE\r\n"
                          "OPEN_DATA_FILE,0,main\r\n";
const std::string kTail = "RESET_BAUDRATE\r\nSET_UPDATE_MODE_OFF";

const Case kCases[] = {
    {"Clean", kHead + "IF\r\nAREA_CHECK,0,0,0,10\r\nUPDATE_DEVICE,0,100,0\r\nENDIF\r\n" + kTail},
    {"UnknownCommandsAndRests",
     kHead + "BOGUS,1,2\r\n ENDIF\r\nUPDATE_BLOCK,0,10,0,0,more\r\n" + kTail},
    {"RestRunsAsCommand", kHead + "UPDATE_BLOCK,0,10,0,0,UPDATE_BLOCK,0,10,0,400\r\n" + kTail},
    {"NeverOpenedSlot", kHead + "UPDATE_DEVICE,0,100,5\r\nAREA_CHECK,6,0,0,1\r\n" + kTail},
    {"LongKeyword", "KEYWORD," + std::string(45, 'k') + "\r\n" + kHead + kTail},
    {"DeviceAbove7F", kHead + "SET_UPDATE_DEVICE,80,MAIN\r\n" + kTail},
    {"SlotPastTheLast", kHead + "OPEN_DATA_FILE,32,main\r\n" + kTail},
    {"AreaTooLong", kHead + "AREA_CHECK,0,0,0,DF9\r\n" + kTail},
    {"AreaPastTheSlot", kHead + "AREA_CHECK,0,3FF,0,2\r\n" + kTail},
    {"OffsetPastTheSlot", kHead + "UPDATE_DEVICE,0,100,0,400\r\n" + kTail},
    {"BlockSizeZero", kHead + "UPDATE_DEVICE,0,0,0\r\n" + kTail},
    {"UpdateAreaLineTooShort", kHead + "UPDATE_AREA,0,100,0\r\n0,10\r\n" + kTail},
    {"UpdateAreaPastSlot0", kHead + "UPDATE_AREA,0,100,0,3F0,20\r\n" + kTail},
    {"BareLfFirstToken", kHead + "UPDATE_DEVICE,0,100,0\r\nRESET_BAUDRATE\n" + kTail},
    {"BareLfInAnArgument", kHead + "UPDATE_BLOCK,0,10,0,0\n" + kTail},
    {"LastArgumentAtTheEnd", kHead + "SET_UPDATE_DEVICE,1,MAIN"},
    {"ArgumentsFromTheNextLine", kHead + "SET_UPDATE_DEVICE,1\r\nAREA_CHECK,0,0,0,DF9\r\n" + kTail},
    {"MissingEntry", kHead + "OPEN_DATA_FILE,1,other\r\n" + kTail},
    {"EmptyEntry", kHead + "OPEN_DATA_FILE,1,empty\r\n" + kTail},
    {"SlotReloadedUnderAnotherName",
     kHead + "OPEN_DATA_FILE,0,other\r\nUPDATE_DEVICE,0,100,0\r\n" + kTail},
};

class ScriptCheckInstall : public InstallTest, public ::testing::WithParamInterface<Case> {};

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_P(ScriptCheckInstall, StopsWhereTheCheckSays) {
    const std::vector<StoredEntry> entries = {{"main", Pattern(0x400, 3)}, {"empty", {}}};
    const std::vector<uint8_t> file = BuildDataFile(GetParam().script, entries);
    {
        std::ofstream out(dir / "NV1X.qvz", std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
    }
    const FileReport report = InspectDataFile(file, "NV1X.qvz");
    ASSERT_TRUE(report.sound) << report.verdict;
    const auto stop =
        std::find_if(report.findings.begin(), report.findings.end(), [](const Finding& f) {
            return f.kind == "script-error" || f.kind == "load-failure";
        });

    logPath = dir / "install.log";
    const RigResult result = RunInstall();
    const std::vector<std::string> boxes = BoxTexts();
    const std::string log = ReadAll(logPath);
    if (stop == report.findings.end()) {
        EXPECT_EQ(result.outcome, RigOutcome::Completed) << log;
        EXPECT_EQ(log.find("script error"), std::string::npos) << log;
        return;
    }
    ASSERT_FALSE(boxes.empty());
    if (stop->kind == "script-error") {
        EXPECT_EQ(boxes.back(), "Script Error.") << stop->text;
        EXPECT_NE(log.find("script error in line " + std::to_string(stop->line) + "\n"),
                  std::string::npos)
            << stop->text << "\n"
            << log;
    } else {
        EXPECT_EQ(boxes.back(), "Data file loading operation failed.") << stop->text;
        EXPECT_EQ(log.find("script error"), std::string::npos) << log;
    }
    EXPECT_EQ(result.outcome, RigOutcome::Ended);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptCheckInstall, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace qvz::test
