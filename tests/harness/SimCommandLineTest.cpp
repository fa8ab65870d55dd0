#include "tools/qvz-sim/SimCommandLine.h"
#include "host/WindowIds.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace qvz {
namespace {

// Splits on blanks; single quotes group, as the shell does for what ReproduceCommand writes.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '\'') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == '\'') {
            quoted = inWord = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else if (c == ' ') {
            if (inWord) {
                words.push_back(word);
            }
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

int Parse(const std::vector<std::string>& words, SimCommandLine& cmd, std::string& message) {
    std::vector<const char*> argv;
    for (const std::string& w : words) {
        argv.push_back(w.c_str());
    }
    return ParseSimCommandLine(static_cast<int>(argv.size()), argv.data(), cmd, message);
}

TEST(SimCommandLine, DefaultsAndEveryOption) {
    SimCommandLine cmd;
    std::string message;
    ASSERT_EQ(Parse({"qvz-sim"}, cmd, message), -1) << message;
    EXPECT_EQ(cmd.rig.dir, ".");
    EXPECT_TRUE(cmd.rig.peerCommand.empty());
    EXPECT_EQ(cmd.rig.model, "NV10");
    EXPECT_TRUE(cmd.rig.answers.empty());
    EXPECT_EQ(cmd.rig.thinkMs, 1000u);
    EXPECT_EQ(cmd.rig.languageId, 1033);
    EXPECT_EQ(cmd.rig.ports, StartPorts::Both);
    EXPECT_EQ(cmd.rig.idleSeconds, 300u);
    EXPECT_EQ(cmd.rig.maxSeconds, 7200u);
    EXPECT_TRUE(cmd.transcriptPath.empty());

    SimCommandLine all;
    ASSERT_EQ(Parse({"qvz-sim", "--dir", "/", "--peer-cmd", "peer --fast 'x y'", "--answers",
                     "ok,cancel,ok", "--think-ms", "250", "--lang", "ja", "--ports", "out",
                     "--idle-seconds", "9", "--max-seconds", "99", "--transcript", "t.jsonl"},
                    all, message),
              -1)
        << message;
    EXPECT_EQ(all.rig.dir, "/");
    EXPECT_EQ(all.rig.peerCommand, "peer --fast 'x y'");
    EXPECT_EQ(all.rig.answers, (std::vector<int>{kIdOk, kIdCancel, kIdOk}));
    EXPECT_EQ(all.rig.thinkMs, 250u);
    EXPECT_EQ(all.rig.languageId, 1041);
    EXPECT_EQ(all.rig.ports, StartPorts::OutOnly);
    EXPECT_EQ(all.rig.idleSeconds, 9u);
    EXPECT_EQ(all.rig.maxSeconds, 99u);
    EXPECT_EQ(all.transcriptPath, "t.jsonl");

    // The reproduction line reads back as the same run.
    SimCommandLine again;
    ASSERT_EQ(Parse(Words(ReproduceCommand(all)), again, message), -1)
        << ReproduceCommand(all) << "\n"
        << message;
    EXPECT_EQ(ReproduceCommand(again), ReproduceCommand(all));
    EXPECT_EQ(again.rig.peerCommand, all.rig.peerCommand);
}

TEST(SimCommandLine, UsageErrorsExitTwoAndHelpExitsZero) {
    const std::vector<std::vector<std::string>> bad = {
        {"qvz-sim", "--peer", "external"},
        {"qvz-sim", "--peer", "builtin", "--peer-cmd", "x"},
        {"qvz-sim", "--peer-cmd", "x", "--model", "NV20"},
        {"qvz-sim", "--peer-cmd", "x", "--faults", "drop"},
        {"qvz-sim", "--answers", "ok,maybe"},
        {"qvz-sim", "--lang", "de"},
        {"qvz-sim", "--ports", "all"},
        {"qvz-sim", "--think-ms", "-5"},
        {"qvz-sim", "--dir", "/no/such/folder/anywhere"},
        {"qvz-sim", "--colour"},
        {"qvz-sim", "extra"},
    };
    for (const auto& words : bad) {
        SCOPED_TRACE(words.back());
        SimCommandLine cmd;
        std::string message;
        EXPECT_EQ(Parse(words, cmd, message), 2);
        // One line, naming the program.
        EXPECT_EQ(message.rfind("qvz-sim: ", 0), 0u) << message;
        EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
    }
    SimCommandLine cmd;
    std::string help;
    EXPECT_EQ(Parse({"qvz-sim", "--help"}, cmd, help), 0);
    for (const char* option :
         {"--dir", "--peer-cmd", "--faults", "--answers", "--think-ms", "--lang", "--ports",
          "--idle-seconds", "--max-seconds", "--transcript", "REPLY <delay> <HEX>"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

} // namespace
} // namespace qvz
