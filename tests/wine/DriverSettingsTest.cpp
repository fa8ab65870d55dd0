#include "tests/wine/winevmidi/DriverSettings.h"

#include <gtest/gtest.h>

#include <map>

namespace qvz::vmidi {
namespace {

// Returns nullopt for a name that is not in the map, which differs from a variable set to an empty
// string: the first keeps the default, the second is refused for the model, for example.
bool Read(const std::map<std::string, std::string>& env, DriverSettings& s, std::string& error) {
    return ReadSettings(
        [&](const char* name) -> std::optional<std::string> {
            auto it = env.find(name);
            return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
        },
        s, error);
}

TEST(DriverSettings, UnsetKeepsDefaultsAndEveryVariableIsRead) {
    DriverSettings s;
    std::string error;
    ASSERT_TRUE(Read({}, s, error));
    EXPECT_EQ(s.model, "NV10");
    EXPECT_TRUE(s.inPresent && s.outPresent);
    EXPECT_EQ(s.peerPort, 0);
    EXPECT_FALSE(s.seed.has_value());

    ASSERT_TRUE(Read({{"QVZ_VMIDI_MODEL", "NV52"},
                      {"QVZ_VMIDI_FAULTS", "model#1:drop"},
                      {"QVZ_VMIDI_KEYWORD", "KEY"},
                      {"QVZ_VMIDI_REPLY_MS", "12"},
                      {"QVZ_VMIDI_SEND_US_PER_BYTE", "320"},
                      {"QVZ_VMIDI_PORTS", "in"},
                      {"QVZ_VMIDI_DUMP", "Z:\\tmp\\dump.txt"},
                      {"QVZ_VMIDI_LOG", "Z:\\tmp\\log.txt"},
                      {"QVZ_VMIDI_PEER", "127.0.0.1:4100"},
                      {"QVZ_VMIDI_CLOSE_NOTICE_MS", "250"},
                      {"QVZ_VMIDI_SEED", "18446744073709551615"},
                      {"QVZ_VMIDI_HABITS", "seed=3,reply=7,send-blocks,sysex-waits"}},
                     s, error))
        << error;
    EXPECT_EQ(s.model, "NV52");
    EXPECT_EQ(s.faults, "model#1:drop");
    EXPECT_EQ(s.keyword, "KEY");
    EXPECT_EQ(s.replyDelayMs, 12u);
    EXPECT_EQ(s.sendMicrosPerByte, 320u);
    EXPECT_TRUE(s.inPresent);
    EXPECT_FALSE(s.outPresent);
    EXPECT_EQ(s.dumpPath, "Z:\\tmp\\dump.txt");
    EXPECT_EQ(s.logPath, "Z:\\tmp\\log.txt");
    EXPECT_EQ(s.peerPort, 4100);
    EXPECT_EQ(s.closeNoticeDelayMs, 250u);
    EXPECT_EQ(s.seed, UINT64_MAX);
    ASSERT_TRUE(s.habits.has_value());
    EXPECT_EQ(FormatHabits(*s.habits), "seed=3,reply=7,send-blocks,sysex-waits");
}

TEST(DriverSettings, MalformedValuesAreRefusedByName) {
    const std::pair<const char*, const char*> bad[] = {
        {"QVZ_VMIDI_MODEL", ""},
        {"QVZ_VMIDI_REPLY_MS", "12ms"},
        {"QVZ_VMIDI_REPLY_MS", "-1"},
        {"QVZ_VMIDI_REPLY_MS", "60001"},
        {"QVZ_VMIDI_SEND_US_PER_BYTE", ""},
        {"QVZ_VMIDI_PORTS", "In"},
        {"QVZ_VMIDI_CLOSE_NOTICE_MS", "60001"},
        {"QVZ_VMIDI_SEED", ""},
        {"QVZ_VMIDI_SEED", "-1"},
        {"QVZ_VMIDI_SEED", "18446744073709551616"},
        {"QVZ_VMIDI_SEED", "7 "},
        {"QVZ_VMIDI_PEER", "127.0.0.1:0"},
        {"QVZ_VMIDI_PEER", "127.0.0.1:65536"},
        {"QVZ_VMIDI_PEER", "10.0.0.1:4100"},  // only the loopback address
        {"QVZ_VMIDI_PEER", "localhost:4100"}, // no name lookups
        {"QVZ_VMIDI_PEER", "127.0.0.10:4100"},
        {"QVZ_VMIDI_HABITS", "seed=3,threads=4"},
        {"QVZ_VMIDI_HABITS", "stack"},
    };
    for (const auto& [name, value] : bad) {
        DriverSettings s;
        std::string error;
        EXPECT_FALSE(Read({{name, value}}, s, error)) << name << "=" << value;
        EXPECT_NE(error.find(name), std::string::npos) << error;
    }
}

} // namespace
} // namespace qvz::vmidi
