// The instrument behind a seed's cable: the same messages bring the same answers and the
// same record for the same seed, and the record holds what the Wine run's check reads.
#include "tests/wine/winevmidi/SeededInstrument.h"

#include "protocol/Requests.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace qvz::vmidi {
namespace {

// What a seed's instrument answers to a short conversation, as text, and its record.
std::string Conversation(uint64_t seed, std::string* record = nullptr) {
    DriverSettings settings;
    settings.model = "NV30";
    settings.seed = seed;
    const std::unique_ptr<IPeer> peer = MakeSeededPeer(settings, DrawHabits(seed));
    std::string text;
    auto take = [&](const std::vector<PeerAction>& actions) {
        for (const PeerAction& a : actions) {
            text += std::to_string(static_cast<int>(a.kind)) + "@" + std::to_string(a.delayMs);
            for (uint8_t b : a.bytes) {
                text += " " + std::to_string(b);
            }
            text += "\n";
        }
    };
    std::vector<PeerAction> actions;
    peer->OnStart(0, actions);
    take(actions);
    uint8_t request[64];
    uint64_t now = 10;
    for (int k = 0; k < 40; ++k) {
        const size_t n = k % 4 == 0   ? BuildModelRequest(request)
                         : k % 4 == 1 ? BuildModeOnRequest("KEY", request)
                         : k % 4 == 2 ? BuildBaudUpRequest(request)
                                      : BuildSetDeviceRequest(1, request);
        actions.clear();
        peer->OnMessage(request, n, now, actions);
        take(actions);
        now += 50;
    }
    if (record != nullptr) {
        *record = peer->StateText();
    }
    return text;
}

TEST(SeededInstrument, ASeedAnswersTheSameConversationAlikeAndSeedsDiffer) {
    std::set<std::string> conversations;
    for (uint64_t seed = 1; seed <= 30; ++seed) {
        std::string first, second;
        EXPECT_EQ(Conversation(seed, &first), Conversation(seed, &second)) << "seed " << seed;
        EXPECT_EQ(first, second) << "seed " << seed;
        conversations.insert(Conversation(seed));
    }
    EXPECT_GT(conversations.size(), 20u);
}

TEST(SeededInstrument, TheRecordNamesEachMessageTheFaultsTheHabitsAndThePlan) {
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        std::string record;
        Conversation(seed, &record);
        EXPECT_NE(record.find("sent 10 model\n"), std::string::npos);
        EXPECT_NE(record.find("sent 60 mode-on\n"), std::string::npos);
        EXPECT_NE(record.find("\nhabits seed=" + std::to_string(seed) + ","), std::string::npos);
        EXPECT_NE(record.find("\nfaults "), std::string::npos);
        EXPECT_NE(record.find("\nplan "), std::string::npos);
        // Every unseen fault is named on a line of its own for the check.
        size_t unseen = 0, named = 0;
        std::istringstream lines(record);
        for (std::string line; std::getline(lines, line);) {
            unseen += line.rfind("fault ", 0) == 0 && line.find(" [") != std::string::npos;
            named += line.rfind("blind ", 0) == 0;
        }
        EXPECT_EQ(unseen, named) << record;
    }
}

} // namespace
} // namespace qvz::vmidi
