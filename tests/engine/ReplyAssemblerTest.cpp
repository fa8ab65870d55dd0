#include "engine/ReplyAssembler.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvz {
namespace {

using Bytes = std::vector<uint8_t>;

// Feeds `stream` cut into the given chunk sizes (the rest as one chunk) and returns every
// completed reply. The assembler keeps no notion of chunks, which is the point: any split of the
// same bytes must give the same replies.
std::vector<Bytes> Assemble(const Bytes& stream, const std::vector<size_t>& cuts) {
    ReplyAssembler assembler;
    std::vector<Bytes> replies;
    size_t pos = 0;
    auto feed = [&](size_t n) {
        for (size_t i = 0; i < n && pos < stream.size(); ++i, ++pos) {
            if (assembler.Push(stream[pos])) {
                replies.emplace_back(assembler.Data(), assembler.Data() + assembler.Length());
            }
        }
    };
    for (size_t cut : cuts) {
        feed(cut);
    }
    feed(stream.size());
    return replies;
}

const Bytes kModelReply = {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x00, 0x42, 'N', 'V', '1', '0', 0xF7};
const Bytes kPacketAck = {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x03, 0x40, 0x01, 0xF7};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

TEST(ReplyAssembler, TwoRepliesSurviveEverySplit) {
    const Bytes stream = Concat({kModelReply, kPacketAck});
    for (size_t first = 0; first <= stream.size(); ++first) {
        for (size_t second = 0; first + second <= stream.size(); ++second) {
            const auto replies = Assemble(stream, {first, second});
            ASSERT_EQ(replies.size(), 2u) << "cuts " << first << "," << second;
            EXPECT_EQ(replies[0], kModelReply);
            EXPECT_EQ(replies[1], kPacketAck);
        }
    }
}

TEST(ReplyAssembler, DropsWhatIsNotAWholeReply) {
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<Bytes> expected;
    };
    const Bytes cutReply = {0xF0, 0x7D, 0x50, 0x03};
    const std::vector<Case> cases = {
        {"bytes before F0", Concat({{0x01, 0x42, 0xF7}, kPacketAck}), {kPacketAck}},
        {"a new F0 restarts", Concat({cutReply, kPacketAck}), {kPacketAck}},
        {"status byte cuts a reply",
         Concat({cutReply, {0x90, 0x40, 0xF7}, kPacketAck}),
         {kPacketAck}},
        {"real-time bytes pass over",
         {0xF0, 0x7D, 0xF8, 0x50, 0x03, 0x00, 0x03, 0xFE, 0x40, 0x01, 0xF7},
         {kPacketAck}},
        {"F7 without F0", {0xF7, 0xF7}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Assemble(c.stream, {}), c.expected) << c.name;
    }
}

TEST(ReplyAssembler, ReplyLongerThanTheBufferIsDropped) {
    Bytes longReply = {0xF0};
    longReply.resize(kMaxReplyBytes, 0x11); // F0 + 4095 bytes: no room for F7
    longReply.push_back(0x22);
    longReply.push_back(0xF7);
    EXPECT_TRUE(Assemble(Concat({longReply, kPacketAck}), {}) == std::vector<Bytes>{kPacketAck});

    Bytes exact = {0xF0};
    exact.resize(kMaxReplyBytes - 1, 0x11);
    exact.push_back(0xF7); // exactly 4096 bytes fits
    EXPECT_EQ(Assemble(exact, {}).size(), 1u);
}

} // namespace
} // namespace qvz
