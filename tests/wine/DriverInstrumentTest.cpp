/*
 * Drives the instrument that answers inside the driver with real protocol requests.
 * MakeInstrumentPeer turns settings into a peer, or into an error text when they cannot be used.
 * Each message handed to the peer yields the actions to carry out, and StateText tells what the
 * peer has received and stored. The last test pins the hash that the state text uses as its
 * digest.
 */
#include "tests/wine/winevmidi/DriverInstrument.h"
#include "tests/wine/winevmidi/MemoryText.h"

#include "protocol/Requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvz::vmidi {
namespace {

// Hands over one message at time 0 and returns the peer's actions. It uses EXPECT because ASSERT
// works only in functions that return void.
std::vector<PeerAction> Send(IPeer& peer, const uint8_t* bytes, size_t n) {
    std::vector<PeerAction> actions;
    EXPECT_TRUE(peer.OnMessage(bytes, n, 0, actions));
    return actions;
}

TEST(DriverInstrument, AnswersAfterTheSetDelayAndAppliesTheFaultPlan) {
    DriverSettings settings;
    settings.model = "NV31";
    settings.replyDelayMs = 7;
    settings.faults = "model#2:drop";
    std::string error;
    auto peer = MakeInstrumentPeer(settings, error);
    ASSERT_TRUE(peer) << error;

    uint8_t request[8];
    const size_t n = BuildModelRequest(request);
    auto first = Send(*peer, request, n);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].kind, PeerAction::Kind::Reply);
    EXPECT_EQ(first[0].delayMs, 7u);
    const std::vector<uint8_t>& reply = first[0].bytes;
    ASSERT_GE(reply.size(), 8u);
    // The model name lies between the first seven bytes and the closing F7. The size check above
    // keeps this range valid: eight bytes would give an empty name.
    EXPECT_EQ(std::string(reply.begin() + 7, reply.end() - 1), "NV31");
    EXPECT_TRUE(Send(*peer, request, n).empty()) << "the second model request is dropped";
    // The dropped request still counts as received; only its answer is missing.
    EXPECT_NE(peer->StateText().find("requests model 2\n"), std::string::npos);

    // A bad plan is refused when the peer is made, not when the fault would fall due.
    settings.faults = "model#1:explode";
    EXPECT_FALSE(MakeInstrumentPeer(settings, error));
    EXPECT_NE(error.find("fault plan"), std::string::npos);
}

TEST(DriverInstrument, StateListsEachWrittenRangeWithItsDigestAndBytes) {
    std::string error;
    auto peer = MakeInstrumentPeer(DriverSettings{}, error);
    ASSERT_TRUE(peer) << error;
    // The 40 bytes run from C0 to E7. All have the top bit set, which plain SysEx data bytes
    // cannot carry, so the packet's encoding is tested as well.
    std::vector<uint8_t> data(40);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(0xC0 + i);
    }
    std::vector<uint8_t> msg(kMaxPacketBytes);
    // Each builder fills msg and returns the length before Send runs, so one buffer serves all the
    // requests.
    Send(*peer, msg.data(), BuildModeOnRequest("KEY", msg.data()));
    Send(*peer, msg.data(), BuildSetDeviceRequest(2, msg.data()));
    Send(*peer, msg.data(), BuildBlockHeaderRequest(0x1000, 40, msg.data()));
    size_t next = 0;
    // Yields the next byte as an int and -1 at the end, which no byte value can equal.
    auto source = [&]() { return next < data.size() ? int{data[next++]} : -1; };
    Send(*peer, msg.data(), BuildDataPacket(40, 0, source, msg.data()));
    Send(*peer, msg.data(), BuildWriteBlockRequest(msg.data()));

    const std::string state = peer->StateText();
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llX",
                  static_cast<unsigned long long>(Fnv1a64(data.data(), data.size())));
    EXPECT_NE(state.find("range 2 00001000 40 " + std::string(digest) + "\n"), std::string::npos)
        << state;
    EXPECT_NE(state.find("bytes 2 00001000 C0C1C2C3"), std::string::npos) << state;
    // The bytes are listed 32 to a row, so the second row starts at 1000 + 20 hex and holds the
    // last eight, from C0 + 20 = E0 to E7.
    EXPECT_NE(state.find("bytes 2 00001020 E0E1E2E3E4E5E6E7\n"), std::string::npos) << state;
}

TEST(DriverInstrument, Fnv1aMatchesItsPublishedValues) {
    // No input leaves the hash at its starting value, and the null pointer must not be read when
    // the length is 0.
    EXPECT_EQ(Fnv1a64(nullptr, 0), 0xCBF29CE484222325ULL);
    const uint8_t a = 'a';
    EXPECT_EQ(Fnv1a64(&a, 1), 0xAF63DC4C8601EC8CULL);
}

} // namespace
} // namespace qvz::vmidi
