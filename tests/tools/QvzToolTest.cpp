#include "datafile/Container.h"
#include "datafile/ContainerWriter.h"
#include "tests/tools/ToolProcess.h"
#include "text/EscapedText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace qvz {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using test::ReadText;
using test::RunTool;
using test::ToolRun;

class QvzTool : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep tests that run at the same time apart. The folder is
        // cleared first, as an earlier process with the same id may have left one behind.
        m_dir = fs::temp_directory_path() /
                ("qvz_tool_" + std::to_string(::getpid()) + "_" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Runs the tool with `args`; its standard output ends up in m_output, its standard
    // error in m_errors.
    int Run(const std::string& args) {
        const ToolRun run = RunTool(std::string("\"") + QVZ_TOOL + "\" " + args, m_dir);
        m_output = run.out;
        m_errors = run.err;
        return run.status;
    }

    static Bytes ReadBytes(const fs::path& path) {
        const std::string text = ReadText(path);
        return Bytes(text.begin(), text.end());
    }
    static void Write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string P(const std::string& name) const { return "\"" + (m_dir / name).string() + "\""; }

    fs::path m_dir;
    std::string m_output;
    std::string m_errors;
};

size_t Lines(const std::string& text) {
    // Counts line ends, so a last line without one does not count.
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(QvzTool, PackKeepsEntryOrderAndInspectListsThem) {
    Write(m_dir / "script.txt", "KEYWORD,\"K\"\nOPEN_DATA_FILE,00,a\n");
    Write(m_dir / "a.bin", "plain bytes");
    Write(m_dir / "b.bin", std::string(5000, 'z') + "tail");
    Write(m_dir / "c.bin", "");
    ASSERT_EQ(Run("pack -o " + P("NV60.qvz") + " --script " + P("script.txt") +
                  " --crlf --entry A=" + P("a.bin") + " --lzss-entry Bee=" + P("b.bin") +
                  " --entry c=" + P("c.bin")),
              0)
        << m_output;
    EXPECT_EQ(m_errors, "");
    const Bytes file = ReadBytes(m_dir / "NV60.qvz");
    ASSERT_TRUE(VerifyFileChecksum(file.data(), static_cast<uint32_t>(file.size())));
    // The script is stored inverted, with CR LF line ends.
    DataImage image{file.data(), static_cast<uint32_t>(file.size()), 0};
    const uint32_t S = ReadU32BE(image);
    std::string script;
    for (uint32_t k = 0; k < S; ++k) {
        script.push_back(static_cast<char>(~file[4 + k]));
    }
    EXPECT_EQ(script, "KEYWORD,\"K\"\r\nOPEN_DATA_FILE,00,a\r\n");
    ASSERT_TRUE(FindEntry(image, S + 4, "bee"));
    const uint32_t D = ReadU32BE(image);
    EXPECT_TRUE(IsCompressed(image, image.cursor));
    EXPECT_EQ(GetDecodedSize(image, D), 5004u);

    ASSERT_EQ(Run("inspect " + P("NV60.qvz")), 0) << m_output << m_errors;
    // The report on standard output, the verdict alone on standard error.
    EXPECT_EQ(m_errors, (m_dir / "NV60.qvz").string() + ": sound\n");
    const size_t a = m_output.find("A ");
    const size_t bee = m_output.find("Bee ");
    const size_t c = m_output.find("c ");
    ASSERT_NE(a, std::string::npos) << m_output;
    EXPECT_LT(a, bee);
    EXPECT_LT(bee, c);
    EXPECT_NE(m_output.find("lzss"), std::string::npos);
    EXPECT_NE(m_output.find("5004"), std::string::npos);
    EXPECT_NE(m_output.find("CRC-32 OK"), std::string::npos);
}

TEST_F(QvzTool, InspectRefusesDamagedFilesAndPathsItCannotRead) {
    ASSERT_EQ(Run("sample --dir " + P("s") + " --only NV60.qvz --entry-kib 8"), 0) << m_output;
    const Bytes good = ReadBytes(m_dir / "s" / "NV60.qvz");
    Bytes flipped = good;
    // Flipping one bit changes this byte by 64, and so the sum over the file.
    flipped[good.size() / 2] ^= 0x40;
    Write(m_dir / "flipped.qvz", std::string(flipped.begin(), flipped.end()));
    // One byte short of the four that the script length takes.
    Write(m_dir / "three.qvz", std::string(good.begin(), good.begin() + 3));
    Write(m_dir / "zeros.qvz", std::string(4, '\0'));
    Write(m_dir / "plain.txt", "not a folder");
    struct Case {
        const char* path; // in the test's folder
        const char* says; // in the one line on standard error
    };
    const Case cases[] = {
        {"flipped.qvz", "damaged: checksum"},
        {"three.qvz", "damaged: 3 bytes, fewer than"},
        {"zeros.qvz", "damaged: script length 0"},
        {"s", "s is a folder, not a file"},
        {"missing.qvz", "cannot open"},
        {"plain.txt/NV60.qvz", "cannot open"}, // unreadable for anyone, root too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Run("inspect " + P(c.path)), 1);
        EXPECT_EQ(Lines(m_errors), 1u) << m_errors;
        EXPECT_NE(m_errors.find(c.says), std::string::npos) << m_errors;
        // The verdict belongs on standard error alone.
        EXPECT_EQ(m_output.find("damaged"), std::string::npos) << m_output;
    }
}

TEST_F(QvzTool, InspectRefusesAFileOf4GiBFromItsSizeAlone) {
    const fs::path big = m_dir / "big.qvz";
    Write(big, "");
    // One byte more than the 4294967295 that a 32-bit size can express. The cast comes first
    // because shifting an int by 32 is undefined.
    fs::resize_file(big, uint64_t{1} << 32); // sparse: nothing of it is ever written
    EXPECT_EQ(Run("inspect " + P("big.qvz")), 1);
    EXPECT_EQ(m_errors, "qvz inspect: " + big.string() +
                            " is larger than 4294967295 bytes: "
                            "not read\n");
    EXPECT_EQ(m_output, "");
}

// What a terminal would obey (escape sequences, a lone CR that writes over the line, bytes
// above 7F) reaches it as \xHH, in the script and in the names alike.
// The file's script and entry names, and the file's own name (a glob in a shared folder may
// bring any), reach the terminal escaped: nothing that retitles, clears or turns it around.
TEST_F(QvzTool, InspectShowsTheFilesControlBytesEscaped) {
    const std::string name = "e\x1B]0;pwned\x07\\n\xC3\xA9\xE2\x80\xAE";
    const std::string script = "KEYWORD,\x1B[2J\r\nMODEL_NAME,x\ry\r\n# \x9B"
                               "31m\xC2\x9B";
    const Bytes file = BuildDataFile(script, {{name, {1, 2, 3}}});
    const std::string fileName = "esc\x1B]2;x\x07\xC2\x9B"
                                 "2J.qvz";
    Write(m_dir / fileName, std::string(file.begin(), file.end()));
    ASSERT_EQ(Run("inspect " + P(fileName)), 0) << m_errors;
    for (const std::string* text : {&m_output, &m_errors}) {
        std::istringstream lines(*text);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_TRUE(HasNoControls(line)) << line;
        }
    }
    EXPECT_NE(m_output.find("KEYWORD,\\x1B[2J\nMODEL_NAME,x\\ry\n# \\x9B31m\\u009B\n"),
              std::string::npos)
        << m_output;
    EXPECT_NE(m_output.find("e\\x1B]0;pwned\\x07\\\\n\xC3\xA9\\u202E "), std::string::npos)
        << m_output;
    EXPECT_NE(m_errors.find("esc\\x1B]2;x\\x07\\u009B2J.qvz: sound"), std::string::npos)
        << m_errors;
}

TEST_F(QvzTool, InspectNamesAnEntryLargerThanTheInstallersSlotsMayHold) {
    // Eight references of 18 bytes a group: 17 bytes that expand to 144.
    Bytes entry = MakeCompressedEntry("huge", nullptr, 0);
    for (uint64_t out = 0; out <= kSlotMemoryLimitBytes; out += 144) {
        entry.push_back(0x00);
        for (int k = 0; k < 8; ++k) {
            entry.insert(entry.end(), {0x00, 0x0F});
        }
    }
    const Bytes file = BuildDataFile("OPEN_DATA_FILE,0,huge", {{"huge", entry}});
    Write(m_dir / "huge.qvz", std::string(file.begin(), file.end()));
    EXPECT_EQ(Run("inspect " + P("huge.qvz")), 1);
    EXPECT_TRUE(
        m_errors.ends_with((m_dir / "huge.qvz").string() +
                           ": damaged: an entry is larger than the installer's slots may hold\n"))
        << m_errors;
    EXPECT_NE(m_errors.find("script line 1: warning: OPEN_DATA_FILE: the slots would hold"),
              std::string::npos)
        << m_errors;
    EXPECT_NE(m_output.find("cannot be loaded"), std::string::npos) << m_output;
}

// A link planted where the tool writes is replaced by the new file; what it points to stays.
TEST_F(QvzTool, PackAndSampleReplaceAPlantedLinkAndNeverWriteThroughIt) {
    Write(m_dir / "victim.txt", "keep me");
    Write(m_dir / "script.txt", "KEYWORD,K\n");
    fs::create_symlink(m_dir / "victim.txt", m_dir / "out.qvz");
    fs::create_directories(m_dir / "s");
    fs::create_symlink(m_dir / "victim.txt", m_dir / "s" / "NV60.qvz");

    ASSERT_EQ(Run("pack -o " + P("out.qvz") + " --script " + P("script.txt")), 0) << m_errors;
    // The link is a file there: replaced only when told.
    ASSERT_EQ(Run("sample --dir " + P("s") + " --only NV60.qvz --entry-kib 8"), 1) << m_errors;
    EXPECT_TRUE(fs::is_symlink(m_dir / "s" / "NV60.qvz"));
    ASSERT_EQ(Run("sample --dir " + P("s") + " --only NV60.qvz --entry-kib 8 --force"), 0)
        << m_errors;

    EXPECT_EQ(ReadText(m_dir / "victim.txt"), "keep me");
    for (const fs::path& written : {m_dir / "out.qvz", m_dir / "s" / "NV60.qvz"}) {
        SCOPED_TRACE(written.string());
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(written)));
        EXPECT_EQ(Run("inspect \"" + written.string() + "\""), 0) << m_errors;
    }
    // Nothing of the new files is left beside them.
    size_t files = 0;
    for (const auto& item : fs::directory_iterator(m_dir / "s")) {
        files += 1;
        EXPECT_EQ(item.path().filename().string().front(), 'N') << item.path();
    }
    EXPECT_EQ(files, 1u);
}

// The script as `qvz pack` stored it in `file`.
std::string StoredScript(const Bytes& file) {
    DataImage image{file.data(), static_cast<uint32_t>(file.size()), 0};
    const uint32_t S = ReadU32BE(image);
    std::string script;
    for (uint32_t k = 0; k < S; ++k) {
        // ~ works on an int, so the cast cuts the result back to the one byte that was stored.
        script.push_back(static_cast<char>(~file[4 + k]));
    }
    return script;
}

// Whatever line ends the script file has, the installer gets CR LF; kept as they are, the
// line at which the installer would stop is named by pack (in the script file's lines) and by
// inspect, and the other such lines counted.
TEST_F(QvzTool, PackWritesCrLfUnlessToldToKeepTheLineEnds) {
    Write(m_dir / "script.txt", "# mixed\nKEYWORD,a\nSET_UPDATE_MODE_ON\r\nSET_UPDATE_MODE_OFF\r"
                                "MODEL_NAME,NV60\n\nRESET_BAUDRATE");
    ASSERT_EQ(Run("pack -o " + P("NV60.qvz") + " --script " + P("script.txt")), 0) << m_errors;
    EXPECT_EQ(m_errors, "");
    EXPECT_EQ(StoredScript(ReadBytes(m_dir / "NV60.qvz")),
              "# mixed\r\nKEYWORD,a\r\nSET_UPDATE_MODE_ON\r\nSET_UPDATE_MODE_OFF\r\n"
              "MODEL_NAME,NV60\r\n\r\nRESET_BAUDRATE");
    ASSERT_EQ(Run("inspect --strict " + P("NV60.qvz")), 0) << m_errors;
    EXPECT_EQ(m_errors, (m_dir / "NV60.qvz").string() + ": sound\n");

    fs::create_directories(m_dir / "kept");
    ASSERT_EQ(
        Run("pack -o " + P("kept/NV60.qvz") + " --script " + P("script.txt") + " --keep-line-ends"),
        0);
    EXPECT_EQ(StoredScript(ReadBytes(m_dir / "kept" / "NV60.qvz")),
              "# mixed\nKEYWORD,a\nSET_UPDATE_MODE_ON\r\nSET_UPDATE_MODE_OFF\r"
              "MODEL_NAME,NV60\n\nRESET_BAUDRATE");
    // KEYWORD (line 2) stops the installer, MODEL_NAME (line 5) would; not the comment, nor
    // the empty line.
    const std::string script = (m_dir / "script.txt").string();
    EXPECT_EQ(m_errors, script +
                            ":2: warning: the line ends with LF alone (no CR before it): "
                            "the installer stops here with \"Script Error.\"\n" +
                            script + ":5: warning: 1 more line ends with LF alone (5)\n");
    const std::string kept = (m_dir / "kept" / "NV60.qvz").string();
    EXPECT_EQ(Run("inspect " + P("kept/NV60.qvz")), 0);
    EXPECT_EQ(Lines(m_errors), 3u) << m_errors;
    EXPECT_NE(m_errors.find(kept + ": script line 2: warning: the line ends with LF alone"),
              std::string::npos)
        << m_errors;
    EXPECT_NE(m_errors.find(kept + ": sound container, but the install stops at script line 2"),
              std::string::npos)
        << m_errors;
    EXPECT_EQ(Run("inspect --strict " + P("kept/NV60.qvz")), 1);

    EXPECT_EQ(
        Run("pack -o " + P("x.qvz") + " --script " + P("script.txt") + " --crlf --keep-line-ends"),
        2);
}

// The loader copies an entry up to the end of the file, so one that runs into the checksum
// loads (with the checksum's bytes as its last ones); past the end it does not.
TEST_F(QvzTool, InspectAgreesWithTheLoaderOnEntriesThatRunIntoTheChecksum) {
    Write(m_dir / "script.txt", "OPEN_DATA_FILE,0,last\r\n");
    Write(m_dir / "last.bin", "0123456789");
    ASSERT_EQ(Run("pack -o " + P("good.qvz") + " --script " + P("script.txt") +
                  " --entry last=" + P("last.bin")),
              0);
    const Bytes good = ReadBytes(m_dir / "good.qvz");
    // The entry's data length D stands right before its 10 data bytes and the checksum.
    const auto withLength = [&](uint32_t D) {
        Bytes file = good;
        // Counted back from the end: 4 bytes of checksum, 10 of data, 4 of the length itself.
        const size_t at = file.size() - 4 - 10 - 4;
        for (int k = 0; k < 4; ++k) {
            file[at + k] = static_cast<uint8_t>(D >> (24 - 8 * k));
        }
        // The checksum is the sum of all bytes before it, modulo 2^32. It has to be made anew, or
        // inspect would report the checksum instead of the length under test.
        uint32_t sum = 0;
        for (size_t i = 0; i + 4 < file.size(); ++i) {
            sum += file[i];
        }
        for (int k = 0; k < 4; ++k) {
            file[file.size() - 4 + k] = static_cast<uint8_t>(sum >> (24 - 8 * k));
        }
        return file;
    };
    // 12 bytes are the 10 of data and the first 2 of the checksum, still inside the file.
    const Bytes into = withLength(12);
    Write(m_dir / "into.qvz", std::string(into.begin(), into.end()));
    EXPECT_EQ(Run("inspect " + P("into.qvz")), 0) << m_errors;
    EXPECT_NE(m_errors.find("warning: entry \"last\": its last 2 data bytes are the file's "
                            "checksum"),
              std::string::npos)
        << m_errors;
    EXPECT_NE(m_errors.find(": sound"), std::string::npos) << m_errors;

    // From the start of the data, 14 bytes are left in the file (10 + 4), so 15 reach one byte too
    // far.
    const Bytes past = withLength(15);
    Write(m_dir / "past.qvz", std::string(past.begin(), past.end()));
    EXPECT_EQ(Run("inspect " + P("past.qvz")), 1);
    EXPECT_NE(m_errors.find("damaged: entry \"last\": 15 data bytes reach past the end"),
              std::string::npos)
        << m_errors;
}

TEST_F(QvzTool, SampleWritesEveryDataFileWithItsExpectation) {
    ASSERT_EQ(Run("sample --dir " + P("s") + " --expect --entry-kib 8 --seed 9"), 0) << m_output;
    for (const char* name :
         {"NV1X", "NV2X", "NV3X", "NV4X", "NV5X", "NV60", "NV70", "NV80", "NV90"}) {
        const fs::path file = m_dir / "s" / (std::string(name) + ".qvz");
        ASSERT_TRUE(fs::exists(file)) << name;
        EXPECT_TRUE(fs::exists(m_dir / "s" / (std::string(name) + ".expect.json"))) << name;
        EXPECT_EQ(Run("inspect --strict \"" + file.string() + "\""), 0) << m_errors;
    }
    EXPECT_NE(ReadText(m_dir / "s" / "NV5X.expect.json").find("\"keyword\": \"NV5X-UPDATE-0120\""),
              std::string::npos);
}

// For machines: the whole report as one JSON object, the findings with their lines and kinds;
// the exit status as without --json.
TEST_F(QvzTool, InspectWritesJsonForMachines) {
    const Bytes file = BuildDataFile("SET_UPDATE_MODE_ON\r\nBOGUS\r\nOPEN_DATA_FILE,1,nothere",
                                     {{"main", {1, 2, 3}}});
    Write(m_dir / "NV70.qvz", std::string(file.begin(), file.end()));
    ASSERT_EQ(Run("inspect --json " + P("NV70.qvz")), 0) << m_errors;
    EXPECT_EQ(m_errors, "");
    EXPECT_EQ(Lines(m_output), 1u);
    const nlohmann::json json = nlohmann::json::parse(m_output);
    EXPECT_EQ(json["file"], (m_dir / "NV70.qvz").string());
    EXPECT_EQ(json["size"], file.size());
    EXPECT_EQ(json["sound"], true);
    EXPECT_EQ(json["checksum"]["agrees"], true);
    EXPECT_EQ(json["entries"][0]["name"], "main");
    EXPECT_EQ(json["entries"][0]["stored"], 3);
    ASSERT_EQ(json["findings"].size(), 2u) << m_output;
    EXPECT_EQ(json["findings"][0]["line"], 2);
    EXPECT_EQ(json["findings"][0]["kind"], "ignored");
    EXPECT_EQ(json["findings"][1]["line"], 3);
    EXPECT_EQ(json["findings"][1]["kind"], "load-failure");
    EXPECT_EQ(json["verdict"],
              "sound container, but the install stops at script line 3 (2 warnings)");
    EXPECT_EQ(Run("inspect --json --strict " + P("NV70.qvz")), 1);

    Bytes broken = file;
    broken[broken.size() - 1] ^= 1; // the checksum
    Write(m_dir / "broken.qvz", std::string(broken.begin(), broken.end()));
    ASSERT_EQ(Run("inspect --json " + P("broken.qvz")), 1);
    const nlohmann::json damaged = nlohmann::json::parse(m_output);
    EXPECT_EQ(damaged["sound"], false);
    EXPECT_EQ(damaged["checksum"]["agrees"], false);
    EXPECT_EQ(damaged["script_bytes"], nullptr);
}

// What is already in the folder stays unless --force says otherwise; a file replaced is named.
TEST_F(QvzTool, SampleOverwritesNothingWithoutForce) {
    fs::create_directories(m_dir / "s");
    Write(m_dir / "s" / "NV60.qvz", "mine");
    Write(m_dir / "s" / "NV70.expect.json", "mine too");
    for (const char* args : {" --only NV60.qvz", " --only NV70.qvz --expect", ""}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Run("sample --dir " + P("s") + " --entry-kib 4" + args), 1);
        EXPECT_EQ(Lines(m_errors), 1u) << m_errors;
        EXPECT_NE(m_errors.find("is there already: nothing written (--force replaces it)"),
                  std::string::npos)
            << m_errors;
        EXPECT_EQ(m_output, "");
    }
    EXPECT_EQ(ReadText(m_dir / "s" / "NV60.qvz"), "mine");
    EXPECT_EQ(ReadText(m_dir / "s" / "NV70.expect.json"), "mine too");
    EXPECT_FALSE(fs::exists(m_dir / "s" / "NV1X.qvz")); // not one file of the batch

    ASSERT_EQ(Run("sample --dir " + P("s") + " --entry-kib 4 --expect --force"), 0) << m_errors;
    EXPECT_NE(m_output.find("NV60.qvz: "), std::string::npos);
    EXPECT_NE(m_output.find(" entries (replaced the file that was there)\nNV70.qvz"),
              std::string::npos)
        << m_output;
    EXPECT_EQ(std::count(m_output.begin(), m_output.end(), '('), 2) << m_output;
    EXPECT_EQ(Run("inspect --strict " + P("s/NV60.qvz")), 0) << m_errors;
}

// A file written by rename into place gets the mode a new file would: 0644 under umask 022,
// not the 0600 of the temporary file, nor the mode of the file it replaced.
TEST_F(QvzTool, AWrittenOrReplacedFileHasTheModeOfANewFile) {
    Write(m_dir / "script.txt", "SET_UPDATE_MODE_ON\n");
    fs::create_directories(m_dir / "s");
    for (const char* name : {"old.qvz", "s/NV60.qvz"}) {
        Write(m_dir / name, "old");
        fs::permissions(m_dir / name, fs::perms::owner_read | fs::perms::owner_write);
    }
    const auto umasked = [&](const std::string& args) {
        const ToolRun run = RunTool(std::string("umask 022; \"") + QVZ_TOOL + "\" " + args, m_dir);
        EXPECT_EQ(run.status, 0) << run.err;
    };
    umasked("pack -o " + P("new.qvz") + " --script " + P("script.txt"));
    umasked("pack -o " + P("old.qvz") + " --script " + P("script.txt"));
    umasked("sample --dir " + P("s") + " --only NV60.qvz --entry-kib 4 --force");
    umasked("sample --dir " + P("s") + " --only NV70.qvz --entry-kib 4");
    const fs::perms kNewFile = fs::perms::owner_read | fs::perms::owner_write |
                               fs::perms::group_read | fs::perms::others_read;
    for (const char* name : {"new.qvz", "old.qvz", "s/NV60.qvz", "s/NV70.qvz"}) {
        EXPECT_EQ(fs::status(m_dir / name).permissions(), kNewFile) << name;
    }
}

TEST_F(QvzTool, LzssCompressThenExpandGivesTheInputBack) {
    std::string data;
    for (int i = 0; i < 20000; ++i) {
        // The squares repeat every 251 values, and the text put in after every hundredth value
        // shifts that pattern. i * i stays below 400 million, so an int holds it.
        data += static_cast<char>((i * i) % 251);
        if (i % 100 == 0) {
            data += "repeated text repeated text";
        }
    }
    Write(m_dir / "in.bin", data);
    ASSERT_EQ(Run("lzss compress " + P("in.bin") + " " + P("packed.lzss")), 0) << m_output;
    ASSERT_EQ(Run("lzss expand " + P("packed.lzss") + " " + P("out.bin")), 0) << m_output;
    // The input has plenty of repeats, so the packed file must be smaller; a compressor that just
    // stored its input would pass the round trip but fail here.
    EXPECT_LT(fs::file_size(m_dir / "packed.lzss"), data.size());
    EXPECT_EQ(ReadText(m_dir / "out.bin"), data);
    // A word other than compress or expand must fail, not fall back to one of them.
    EXPECT_NE(Run("lzss shrink " + P("in.bin") + " " + P("x")), 0);
}

} // namespace
} // namespace qvz
