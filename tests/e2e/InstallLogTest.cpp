#include "InstallFixture.h"

#include "log/LogFile.h"
#include "protocol/MessageNames.h"

#include <cstdio>
#include <iterator>

namespace qvz::test {
namespace {

std::vector<std::string> LogLines(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty list rather than a failure, so callers check the
    // size before they index or call front().
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

constexpr size_t kTagBytes = 11; // "[xxxxxxxx] "

// A line without its run tag and its time stamp column.
std::string Text(const std::string& line) {
    const std::string untagged = line.starts_with("[") ? line.substr(kTagBytes) : line;
    const size_t at = untagged.find_first_not_of(" 0123456789.");
    return at == std::string::npos ? std::string() : untagged.substr(at);
}

// The header as the person reads it, without its run tag.
std::string Header(const std::string& line) {
    return "=== " + line.substr(4 + kTagBytes);
}

class InstallLogTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        logPath = dir / "logs" / "QvzInstaller.log";
    }
    // The log's lines for the person and for support, requests and replies left out.
    std::vector<std::string> Essentials() const {
        std::vector<std::string> out;
        for (const std::string& line : LogLines(logPath)) {
            const std::string text = Text(line);
            if (!text.starts_with("> ") && !text.starts_with("< ")) {
                out.push_back(line.starts_with("===") ? Header(line) : text);
            }
        }
        return out;
    }
    // Twenty ended runs of about 52 KB each: the log just under its cap.
    void WriteOldRuns(int runs) const {
        std::filesystem::create_directories(logPath.parent_path());
        std::ofstream old(logPath, std::ios::binary);
        for (int run = 0; run < runs; ++run) {
            old << "=== old run " << run << " ===\n";
            for (int line = 0; line < 520; ++line) {
                old << std::string(99, 'x') << "\n";
            }
        }
    }
    bool HasLine(const std::string& text) const {
        const std::vector<std::string> lines = Essentials();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    std::vector<std::string> Requests() const {
        std::vector<std::string> out;
        for (const std::string& line : LogLines(logPath)) {
            if (Text(line).starts_with("> ")) {
                out.push_back(Text(line));
            }
        }
        return out;
    }
};

// The four boxes shown before the install, the same four that BoxTexts skips. The doubled
// backslashes are deliberate: the log writes a line break inside a box as the visible characters
// \r\n, which keeps each box on one log line.
const std::vector<std::string> kNotices = {
    "box information: \"Make sure the instrument and \\r\\ncomputer are properly \\r\\nconnected "
    "via USB cable.\"",
    "box answered ok",
    "box information: \"Please close all currently \\r\\nopen applications.\"",
    "box answered ok",
    "box information: \"After starting the installation, \\r\\nplease wait for it to finish "
    "completely. \\r\\nIf you interrupt the installation, \\r\\nthe instrument will be unable to "
    "start.  \"",
    "box answered ok",
    "box information: \"Click OK to start installation.\"",
    "box answered ok",
};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(InstallLogTest, ACompletedRunLogsEveryRequestAndItsEnding) {
    const std::vector<uint8_t> main = Pattern(0x1000, 2);
    WriteDataFile({"KEYWORD,QVZ", "SET_UPDATE_MODE_ON", "OPEN_DATA_FILE,0,main",
                   "UPDATE_BLOCK,20000,1000,0,0", "SET_UPDATE_MODE_OFF"},
                  {{"main", main}});
    ASSERT_EQ(RunInstall().outcome, RigOutcome::Completed);
    const std::vector<uint8_t> file = [&] {
        std::ifstream in(dir / "NV1X.qvz", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    char dataFile[96];
    std::snprintf(dataFile, sizeof dataFile,
                  "data file: %zu bytes, checksum %02X%02X%02X%02X (agrees)", file.size(),
                  file[file.size() - 4], file[file.size() - 3], file[file.size() - 2],
                  file[file.size() - 1]);
    EXPECT_EQ(
        Essentials(),
        Concat(Concat({"=== QVZ Installer Ver. 1.20, run started 2000-01-01 00:00:00 ===",
                       "window opened, language 1033"},
                      kNotices),
               {"input port \"NORVAK USB IN 0-1\" opened as device 0; input ports present: "
                "\"NORVAK USB IN 0-1\"",
                "output port \"NORVAK USB OUT 0-1\" opened as device 0; output ports "
                "present: \"NORVAK USB OUT 0-1\"",
                "install started", "model \"NV10\"",
                "data file \"" + (dir / "NV1X.qvz").string() + "\"", dataFile, "script: 104 bytes",
                "slot 0: \"main\", 4096 bytes", "ending: completed (exit status 0)",
                "box information: \"Installation is completed.\\r\\nPlease turn the power "
                "switch of the instrument off.\"",
                "box answered ok", "window closed"}));
    // Every request that went out, in order, with what it asked for but no data byte.
    std::vector<std::string> requests = Requests();
    ASSERT_EQ(requests.size(), Sends().size());
    EXPECT_EQ(requests[0], "> Model request");
    EXPECT_EQ(requests[1], "> Update mode on request, keyword of 3 bytes");
    EXPECT_EQ(requests[2], "> Block header request, address 00020000, length 00001000");
    EXPECT_EQ(requests[3], "> Data packet, length 0992, block offset 00000000");
    EXPECT_EQ(requests[4], "> Data packet, length 066E, block offset 00000992");
    EXPECT_EQ(requests[5], "> Write block request");
    EXPECT_TRUE(requests[6].starts_with(
        "> Block checksum request, address 00020000, length 00001000, sum "))
        << requests[6];
    EXPECT_EQ(requests.back(), "> Baud rate reset request");
    // Each awaited reply with its status and how long it took.
    const std::vector<std::string> lines = LogLines(logPath);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) {
                               return Text(l) == "< Packet reply 01 (success) after 16 ms";
                           }),
              lines.end());
}

TEST_F(InstallLogTest, AStoppedRunLogsItsLineTheRefusedCloseAndTheReset) {
    WriteDataFile({"SET_UPDATE_MODE_ON", "UP_BAUDRATE", "# a comment", "OPEN_DATA_FILE,32,main"},
                  {{"main", Pattern(0x10, 1)}});
    closeAtMs = {6600}; // during the 500 ms before the Update mode on request
    ASSERT_EQ(RunInstall().outcome, RigOutcome::Ended);
    const std::vector<std::string> essentials = Essentials();
    ASSERT_GE(essentials.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(essentials.end() - 6, essentials.end()),
              (std::vector<std::string>{"closing refused: the install is running",
                                        "script error in line 4",
                                        "box exclamation: \"Script Error.\"", "box answered ok",
                                        "ending: script error (exit status 22)", "window closed"}));
    EXPECT_EQ(Requests(), (std::vector<std::string>{
                              "> Model request", "> Update mode on request, keyword of 0 bytes",
                              "> Baud rate up request", "> Baud rate reset request"}));
}

// "Time Out." names no request; the log says which one got no answer.
TEST_F(InstallLogTest, ATimeOutNamesTheRequestThatGotNoAnswer) {
    WriteDataFile({"SET_UPDATE_MODE_ON", "OPEN_DATA_FILE,0,main", "UPDATE_DEVICE,0,800,0",
                   "SET_UPDATE_MODE_OFF"},
                  {{"main", Pattern(0x1000, 1)}});
    ASSERT_EQ(RunInstall("header#2:drop").outcome, RigOutcome::Ended);
    const std::vector<Sent> headers = Sends(RequestKind::Header);
    ASSERT_EQ(headers.size(), 2u);
    const Sent unanswered = headers[1];
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "time-out: no reply to the Block header request sent at %llu.%03llu s, within "
                  "5.000 s",
                  static_cast<unsigned long long>(unanswered.t / 1000),
                  static_cast<unsigned long long>(unanswered.t % 1000));
    const std::vector<std::string> essentials = Essentials();
    const auto timeOut = std::find(essentials.begin(), essentials.end(), expected);
    ASSERT_NE(timeOut, essentials.end()) << expected;
    EXPECT_EQ(std::vector<std::string>(timeOut + 1, essentials.end()),
              (std::vector<std::string>{"box exclamation: \"Time Out.\"", "box answered ok",
                                        "ending: time-out (exit status 20)", "window closed"}));
    EXPECT_EQ(Requests().back(), "> Baud rate reset request");
}

struct NotFoundCase {
    const char* what;
    const char* model;
    std::vector<std::string> files; // the *.qvz files in the folder
    std::string says;               // what the line says of the model, before the listing
    std::string listing;
};

class NotFoundLogTest : public InstallLogTest,
                        public ::testing::WithParamInterface<NotFoundCase> {};

// What support needs to mend "Data File is not found.": whether the model is in the table,
// the file it names, the folder looked in and the data files there.
TEST_P(NotFoundLogTest, SaysWhatWasLookedForAndWhatIsThere) {
    const NotFoundCase& c = GetParam();
    for (const std::string& name : c.files) {
        std::ofstream(dir / name) << "x";
    }
    model = c.model;
    ASSERT_EQ(RunInstall().outcome, RigOutcome::Ended);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Data File is not found."});
    const std::string line = "data file not found: model \"" + std::string(c.model) + "\" " +
                             c.says + "; *.qvz in \"" + dir.string() + "\": " + c.listing;
    EXPECT_TRUE(HasLine(line)) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Lookups, NotFoundLogTest,
    ::testing::Values(NotFoundCase{"file_missing",
                                   "NV10",
                                   {"NV2X.qvz", "notes.qvz"},
                                   "is in the model table, its data file is \"NV1X.qvz\"",
                                   "\"NV2X.qvz\", \"notes.qvz\""},
                      NotFoundCase{"folder_empty",
                                   "NV30",
                                   {},
                                   "is in the model table, its data file is \"NV3X.qvz\"",
                                   "none"},
                      NotFoundCase{"model_not_in_the_table",
                                   "NV1x",
                                   {"NV1X.qvz"},
                                   "is not in the model table",
                                   "\"NV1X.qvz\""}),
    [](const auto& info) { return std::string(info.param.what); });

// A port that cannot be opened says why: missing, or busy with the platform's own text, and
// which ports of its direction there are.
TEST_F(InstallLogTest, APortThatCannotBeOpenedSaysWhyAndWhichPortsThereAre) {
    WriteDataFile({"SET_UPDATE_MODE_ON"}, {});
    ports = StartPorts::InOnly;
    ASSERT_EQ(RunInstall().outcome, RigOutcome::Ended);
    EXPECT_TRUE(HasLine("output port \"NORVAK USB OUT 0-1\" not opened: missing, no port has "
                        "that name; output ports present: none"));

    ports = StartPorts::Both;
    prepareRig = [](InstallRig& r) { // another program holds the input port
        MidiInHandle handle = nullptr;
        ASSERT_EQ(
            r.Ports().InOpen(
                &handle, 0, [](MidiInHandle, uint32_t, uintptr_t, uintptr_t, uintptr_t) {}, 0),
            kMmNoError);
    };
    std::filesystem::remove(logPath);
    ASSERT_EQ(RunInstall().outcome, RigOutcome::Ended);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"already allocated MIDI Port",
                                                    "Can't open \r\nNORVAK USB MIDI Driver."}));
    EXPECT_TRUE(HasLine("input port \"NORVAK USB IN 0-1\" not opened: busy, another program "
                        "holds it; midiInOpen said \"the device is already in use by another "
                        "program\" (error 4); input ports present: \"NORVAK USB IN 0-1\""));
    EXPECT_TRUE(HasLine("output port \"NORVAK USB OUT 0-1\" opened as device 0; output ports "
                        "present: \"NORVAK USB OUT 0-1\""));
}

// MODEL_NAME is read and never checked (stored files may rely on that); the log sets it beside
// the model the instrument reported. A transfer or area check on a slot never loaded is
// skipped, and the log says so.
TEST_F(InstallLogTest, ModelNameAndLinesOnEmptySlotsAreNoted) {
    WriteDataFile({"MODEL_NAME,NV1X", "SET_UPDATE_MODE_ON", "UPDATE_BLOCK,0,10,5,0",
                   "AREA_CHECK,7,0,0,10", "MODEL_NAME,NV10", "SET_UPDATE_MODE_OFF"},
                  {});
    ASSERT_EQ(RunInstall().outcome, RigOutcome::Completed);
    EXPECT_TRUE(HasLine("line 1: MODEL_NAME \"NV1X\", the instrument reported \"NV10\" (not "
                        "checked)"));
    EXPECT_TRUE(HasLine("line 3: UPDATE_BLOCK on slot 5, which holds nothing: skipped"));
    EXPECT_TRUE(HasLine("line 4: AREA_CHECK on slot 7, which holds nothing: skipped"));
    EXPECT_TRUE(HasLine("line 5: MODEL_NAME \"NV10\", the instrument reported \"NV10\""));
}

// The ports vanish while the Update mode on reply is awaited and do not come back: the
// reconnect's request and the time-out's reset go nowhere, and the log never calls them sent.
TEST_F(InstallLogTest, ARequestThatDidNotGoOutIsNeverLoggedAsSent) {
    WriteDataFile({"SET_UPDATE_MODE_ON", "SET_UPDATE_MODE_OFF"}, {});
    ASSERT_EQ(RunInstall("mode-on#1:drop,mode-on#1:unplug=50").outcome, RigOutcome::Ended);
    const std::vector<Sent> sent = Sends();
    const std::vector<std::string> logged = Requests();
    ASSERT_EQ(logged.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        const std::string name(RequestName(sent[i].bytes[5], sent[i].bytes[6]));
        EXPECT_TRUE(logged[i].starts_with("> " + name)) << logged[i];
    }
    EXPECT_TRUE(HasLine("not sent: Update mode on request, keyword of 0 bytes (the output port "
                        "is not open)"));
    EXPECT_TRUE(HasLine("not sent: Baud rate reset request (the output port is not open)"));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Time Out."});
}

// Runs go on being appended; when the file would pass 1 MiB the oldest runs go, whole.
TEST_F(InstallLogTest, TheLogStaysUnderItsCapByDroppingTheOldestRuns) {
    WriteDataFile({"SET_UPDATE_MODE_ON"}, {});
    std::filesystem::create_directories(logPath.parent_path());
    {
        std::ofstream old(logPath, std::ios::binary);
        const std::string filler(99, 'x');
        for (int run = 0; run < 20; ++run) {
            old << "=== old run " << run << " ===\n";
            for (int line = 0; line < 520; ++line) { // about 52 KB a run
                old << filler << "\n";
            }
        }
    }
    const uintmax_t before = std::filesystem::file_size(logPath);
    ASSERT_GT(before, LogFile::kCapBytes - 40 * 1024);

    ASSERT_EQ(RunInstall().outcome, RigOutcome::Completed);
    const std::vector<std::string> lines = LogLines(logPath);
    EXPECT_LE(std::filesystem::file_size(logPath), LogFile::kCapBytes);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.front().starts_with("=== old run ")) << lines.front();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "=== old run 0 ==="), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "=== old run 19 ==="), 1);
    EXPECT_EQ(Text(lines.back()), "window closed");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("=== ["); }),
              1);

    // The next run appends to what is left, without dropping more.
    const uintmax_t after = std::filesystem::file_size(logPath);
    ASSERT_EQ(RunInstall().outcome, RigOutcome::Completed);
    EXPECT_GT(std::filesystem::file_size(logPath), after);
    EXPECT_EQ(LogLines(logPath).front(), lines.front());
}

// A log that cannot be written costs the install nothing.
TEST_F(InstallLogTest, ALogFolderThatCannotBeWrittenDoesNotStopTheInstall) {
    const std::vector<uint8_t> main = Pattern(0x800, 4);
    WriteDataFile({"SET_UPDATE_MODE_ON", "OPEN_DATA_FILE,0,main", "UPDATE_DEVICE,0,400,0",
                   "SET_UPDATE_MODE_OFF"},
                  {{"main", main}});
    // The temporary stream closes at the end of the statement, so the file already stands in the
    // way when the run starts.
    std::ofstream(dir / "a-file") << "not a folder";
    logPath = dir / "a-file" / "QvzInstaller.log"; // no one can make a folder of a file
    ASSERT_EQ(RunInstall().outcome, RigOutcome::Completed);
    // Reading the memory back shows that the data really was installed, not just that the run
    // ended as completed.
    EXPECT_EQ(Instrument().Read(0, 0, main.size()), main);
    EXPECT_FALSE(std::filesystem::exists(logPath));
}

// A data file that floods the log: 40,000 entries opened one after the other. The run's share
// fills and says so, its ending still comes, and older runs keep the rest of the file.
TEST_F(InstallLogTest, AFloodingDataFileKeepsItsEndingAndMostOlderRuns) {
    std::vector<std::string> script(40000, "OPEN_DATA_FILE,00,a");
    WriteDataFile(script, {{"a", Pattern(0x10, 1)}});
    WriteOldRuns(20);
    ASSERT_EQ(RunInstall().outcome, RigOutcome::Completed);
    const std::vector<std::string> lines = LogLines(logPath);
    EXPECT_LE(std::filesystem::file_size(logPath), LogFile::kCapBytes);
    const size_t older = static_cast<size_t>(std::count_if(
        lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("=== old"); }));
    EXPECT_GE(older, 7u) << "the run took no more than its share";
    const std::vector<std::string> essentials = Essentials();
    ASSERT_GE(essentials.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(essentials.end() - 5, essentials.end()),
              (std::vector<std::string>{
                  "(the log is full: of this run only its ending is logged from here)",
                  "ending: completed (exit status 0)",
                  "box information: \"Installation is completed.\\r\\nPlease turn the power "
                  "switch of the instrument off.\"",
                  "box answered ok", "window closed"}));
}

// An entry name of 1.1 MB is logged cut, and costs the older runs no more than a line.
TEST_F(InstallLogTest, AnEntryNameOfAMegabyteIsCutNotMadeRoomFor) {
    WriteDataFile({"OPEN_DATA_FILE,0," + std::string(1100 * 1024, 'e')}, {});
    WriteOldRuns(20);
    ASSERT_EQ(RunInstall().outcome, RigOutcome::Ended);
    const std::vector<std::string> lines = LogLines(logPath);
    const auto entry = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return Text(l).starts_with("entry \"eee");
    });
    ASSERT_NE(entry, lines.end());
    EXPECT_LE(entry->size(), LogFile::kMaxLineBytes);
    EXPECT_NE(entry->find(" more bytes)"), std::string::npos);
    EXPECT_GE(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("=== old"); }),
              16);
}

} // namespace
} // namespace qvz::test
