// What a strict instrument refuses that a lenient one takes, and what it must still take.
#include "instrument/VirtualInstrument.h"
#include "protocol/SevenBit.h"
#include "tests/instrument/InstrumentFixture.h"
#include "tests/protocol/HexBytes.h"

#include <gtest/gtest.h>

namespace qvz {
namespace {

using namespace qvz::test;

// An answer reduced to what the tables compare: silence, status 00, status 02, or anything else.
enum class Outcome { NoAnswer, Refused, AskAgain, Taken };

const char* Name(Outcome outcome) {
    switch (outcome) {
    case Outcome::NoAnswer:
        return "no answer";
    case Outcome::Refused:
        return "status 00";
    case Outcome::AskAgain:
        return "status 02";
    case Outcome::Taken:
        return "taken";
    }
    return "?";
}

// Sorts a reply by its shape. Bytes 5 and 6 name the command and byte 7 is the status, so a reply
// that is not empty must reach at least byte 6 before it can be looked at.
Outcome Classify(const std::vector<uint8_t>& reply) {
    if (reply.empty()) {
        return Outcome::NoAnswer;
    }
    // Area data can also be nine bytes long, and its byte 7 is then content rather than a status,
    // so it is set apart before the length is tested.
    const bool areaData = reply[5] == kCmdData && reply[6] == 0x41;
    if (reply.size() == 9 && !areaData) {
        switch (reply[7]) {
        case 0x00:
            return Outcome::Refused;
        case kStatusResend:
            return Outcome::AskAgain;
        default:
            break;
        }
    }
    return Outcome::Taken; // status 01, the model reply, area data
}

// A repeatable pattern cut to eight bits: seed 1 gives 01, 08, 0F. Two different seeds below 256
// differ at every position, which lets a case send the same packet with other bytes.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) {
        data[i] = static_cast<uint8_t>(i * 7 + seed);
    }
    return data;
}

std::vector<uint8_t> WithChecksum(std::vector<uint8_t> packet) {
    // The checksum sits just before the closing byte and covers everything from position 7 up to
    // itself. In a packet of 25 bytes that is the 16 bytes at 7 to 22, with the result stored at
    // 23.
    packet[packet.size() - 2] = PacketChecksum(packet.data() + 7, packet.size() - 9);
    return packet;
}

// Changes one byte of a copy and leaves any checksum as it is. The cases use it on positions 2 and
// 4, which lie before the range a packet checksum covers.
std::vector<uint8_t> With(std::vector<uint8_t> msg, size_t pos, uint8_t value) {
    msg[pos] = value;
    return msg;
}

std::vector<uint8_t> WithBody(std::vector<uint8_t> msg, uint8_t extra) {
    // The extra byte goes in front of the closing byte, so the message is still properly framed
    // and only its length is unusual.
    msg.insert(msg.end() - 1, extra);
    return msg;
}

// Built before main runs and shared by the tests below, which only read them. A full packet is
// 2450 bytes, the number that the logged reasons quote.
const std::vector<uint8_t> kWrite = Message(BuildWriteBlockRequest);
const std::vector<uint8_t> kFull = Bytes(kPacketSize, 1);
const std::vector<uint8_t> kTwoPackets = Bytes(2 * kPacketSize, 1);
uint32_t SumOf(const std::vector<uint8_t>& data) {
    return BlockSum(data.data(), data.size());
}

// One request and the state it arrives in. It is played on two separate instruments, one strict
// and one lenient, and the reason is compared only on the strict one.
struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> before; // each answered 01 (or taken) in both checkings
    std::vector<uint8_t> request;
    Outcome strict;
    const char* reason; // the start of the logged reason
    Outcome lenient;
};

// Update mode on, then the case's requests.
void Play(VirtualInstrument& instrument, const Case& c) {
    // ASSERT_EQ needs a void function and returns from Play alone, so the caller still sends the
    // case's request after a failed step.
    ASSERT_EQ(AskStatus(instrument, ModeOn("KEY")), kStatusOk);
    for (size_t i = 0; i < c.before.size(); ++i) {
        ASSERT_EQ(Classify(Ask(instrument, c.before[i])), Outcome::Taken)
            << c.name << ": step " << i << " " << instrument.Log().back().refusal;
    }
}

TEST(StrictRefusals, EachMalformedOrOutOfOrderRequest) {
    const std::vector<uint8_t> model = Message(BuildModelRequest);
    // A block of two full packets, 4900 bytes, so that a packet at offset 0 lies in the middle and
    // does not end the block.
    const std::vector<uint8_t> header = Header(0x1000, 2 * kPacketSize);
    const std::vector<uint8_t> firstPacket = Packet(kPacketSize, 0, kFull);
    std::vector<uint8_t> topBits = Packet(3, 0, HexBytes("01 02 03"));
    // Byte 19 carries the top bits of the group that follows it, one bit per place. Three data
    // bytes use bits 0 to 2, so bit 3 belongs to no byte.
    topBits[19] |= 0x08; // the fourth place of a group of three
    // Without a fresh checksum the packet would count as damaged and be asked for again, and the
    // top bits would never be the reason.
    topBits = WithChecksum(topBits);

    // A wrong position 2 or 4 and a model request with a body get silence; the others get status
    // 00. An exact repeat of the last packet is allowed, so the repeat cases send an older packet
    // or other bytes. After packets at 0 and 2450 the next offset is 4900. The checksum case
    // doubles SumOf(kFull) because both packets carry the same bytes: the sum is right and only
    // the write is absent. A last packet may carry 3 of its 10 bytes, but the write then finds the
    // block incomplete.
    const std::vector<Case> cases = {
        {"position 2 is 5F",
         {},
         With(model, 2, 0x5F),
         Outcome::NoAnswer,
         "position 2 is 5F",
         Outcome::Taken},
        {"position 2 is 51 on a header",
         {},
         With(header, 2, 0x51),
         Outcome::NoAnswer,
         "position 2 is 51",
         Outcome::Taken},
        {"position 4 is 01",
         {},
         With(model, 4, 0x01),
         Outcome::NoAnswer,
         "position 4 is 01",
         Outcome::Taken},
        {"position 4 is 7F on a write",
         {header, firstPacket},
         With(kWrite, 4, 0x7F),
         Outcome::NoAnswer,
         "position 4 is 7F",
         Outcome::Taken},
        {"a model request with a body",
         {},
         WithBody(model, 0x00),
         Outcome::NoAnswer,
         "1 body bytes",
         Outcome::Taken},
        {"mode off with a body",
         {},
         WithBody(Message(BuildModeOffRequest), 0x01),
         Outcome::Refused,
         "1 body bytes",
         Outcome::Taken},
        {"baud up with a body",
         {},
         WithBody(Message(BuildBaudUpRequest), 0x05),
         Outcome::Refused,
         "1 body bytes",
         Outcome::Taken},
        {"baud reset with a body",
         {},
         WithBody(Message(BuildBaudResetRequest), 0x05),
         Outcome::Refused,
         "1 body bytes",
         Outcome::Taken},
        {"a write with a body",
         {Header(0x1000, 3), Packet(3, 0, HexBytes("01 02 03"))},
         WithBody(kWrite, 0x00),
         Outcome::Refused,
         "1 body bytes",
         Outcome::Taken},
        {"a keyword of 45 bytes",
         {},
         ModeOn(std::string(45, 'K')),
         Outcome::Refused,
         "a keyword of 45 bytes",
         Outcome::Taken},
        {"a keyword of 60 bytes",
         {},
         ModeOn(std::string(60, 'K')),
         Outcome::Refused,
         "a keyword of 60 bytes",
         Outcome::Taken},
        {"a keyword with a byte above 7F",
         {},
         ModeOn("K\x80Y"),
         Outcome::Refused,
         "keyword byte 80",
         Outcome::Taken},
        {"a block header of length 0",
         {},
         Header(0x1000, 0),
         Outcome::Refused,
         "a block of length 0",
         Outcome::Taken},
        {"top bits for places a short group does not fill",
         {Header(0x1000, 3)},
         topBits,
         Outcome::Refused,
         "top bits set",
         Outcome::Taken},
        {"a short packet in the middle of the block",
         {header},
         Packet(1000, 0, Bytes(1000, 3)),
         Outcome::Refused,
         "a short packet of 1000 bytes",
         Outcome::Taken},
        {"a full packet short of its bytes in the middle",
         {header},
         Packet(kPacketSize, 0, Bytes(100, 3)),
         Outcome::Refused,
         "a packet that carries 100 of its 2450",
         Outcome::Taken},
        {"the second packet first",
         {header},
         Packet(kPacketSize, kPacketSize, kFull),
         Outcome::Refused,
         "a packet at offset 2450, the next one is at 0",
         Outcome::Taken},
        {"a gap between packets",
         {Header(0x1000, 3 * kPacketSize), firstPacket},
         Packet(kPacketSize, 2 * kPacketSize, kFull),
         Outcome::Refused,
         "a packet at offset 4900, the next one is at 2450",
         Outcome::Taken},
        {"an earlier packet again, not the last",
         {header, firstPacket, Packet(kPacketSize, kPacketSize, kFull)},
         firstPacket,
         Outcome::Refused,
         "a packet at offset 0, the next one is at 4900",
         Outcome::Taken},
        {"the last packet again with other bytes",
         {header, firstPacket},
         Packet(kPacketSize, 0, Bytes(kPacketSize, 9)),
         Outcome::Refused,
         "a packet at offset 0, the next one is at 2450",
         Outcome::Taken},
        {"a packet after the write",
         {Header(0x1000, 3), Packet(3, 0, HexBytes("01 02 03")), kWrite},
         Packet(3, 0, HexBytes("01 02 03")),
         Outcome::Refused,
         "a packet for a block already written",
         Outcome::Taken},
        {"a block checksum before any write",
         {header, firstPacket, Packet(kPacketSize, kPacketSize, kFull)},
         Sum(0x1000, 2 * kPacketSize, 2 * SumOf(kFull)),
         Outcome::Refused,
         "a Block checksum before any Write block",
         Outcome::Taken},
        {"a write for a block partly received",
         {header, firstPacket},
         kWrite,
         Outcome::Refused,
         "a Write block for a block partly received: 2450 of 4900 bytes",
         Outcome::Taken},
        {"a short last packet, then the write",
         {Header(0x1000, 10), Packet(10, 0, Bytes(3, 1))},
         kWrite,
         Outcome::Refused,
         "a Write block for a block partly received: 3 of 10",
         Outcome::Taken},
        {"a write again without a new header",
         {Header(0x1000, 3), Packet(3, 0, HexBytes("01 02 03")), kWrite},
         kWrite,
         Outcome::Refused,
         "a Write block repeated",
         Outcome::Taken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Strict checking is what a new instrument starts with, so it is not set here.
        VirtualInstrument strict;
        Play(strict, c);
        const Outcome got = Classify(Ask(strict, c.request));
        EXPECT_EQ(got, c.strict) << Name(got);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: the logged reason may go on after the expected words.
        EXPECT_EQ(strict.Log().back().refusal.rfind(c.reason, 0), 0u)
            << "logged: " << strict.Log().back().refusal;
        // Calling back() on an empty list is undefined, so the test stops here if nothing was
        // refused.
        ASSERT_FALSE(strict.Refusals().empty());
        EXPECT_EQ(strict.Refusals().back().refusal, strict.Log().back().refusal);

        // A second instrument, because the first has already handled the request and may have
        // changed state. Checking is set before Play so that the opening steps are judged
        // leniently too.
        VirtualInstrument lenient;
        lenient.SetChecking(Checking::Lenient);
        Play(lenient, c);
        const Outcome lenientGot = Classify(Ask(lenient, c.request));
        EXPECT_EQ(lenientGot, c.lenient) << "lenient: " << Name(lenientGot);
    }
}

// The memory written, not the block staged, is what the Block checksum is compared with.
TEST(StrictRefusals, BlockChecksumIsComparedWithTheMemoryWritten) {
    // The same damage is put to both kinds of checking, which compare the sum with different
    // copies of the block.
    for (const Checking checking : {Checking::Strict, Checking::Lenient}) {
        VirtualInstrument instrument;
        instrument.SetChecking(checking);
        ASSERT_EQ(AskStatus(instrument, ModeOn("KEY")), kStatusOk);
        // Selects the device that the write goes to; the Poke below has to name the same one to
        // hit the bytes just written.
        ASSERT_EQ(AskStatus(instrument, Device(1)), kStatusOk);
        ASSERT_EQ(AskStatus(instrument, Header(0x2000, 3)), kStatusOk);
        ASSERT_EQ(AskStatus(instrument, Packet(3, 0, HexBytes("10 20 30"))), kStatusOk);
        ASSERT_EQ(AskStatus(instrument, kWrite), kStatusOk);
        // Poke changes memory without a request, so the staged block keeps its 20 while the memory
        // holds 21. The sum sent is 60 in hex and the memory adds up to 61.
        instrument.Poke(1, 0x2001, HexBytes("21")); // the flash took one bit wrong
        const int status = AskStatus(instrument, Sum(0x2000, 3, 0x10 + 0x20 + 0x30));
        if (checking == Checking::Strict) {
            EXPECT_EQ(status, 0x00);
            EXPECT_EQ(instrument.Log().back().refusal, "block sum 60, the block's bytes sum to 61");
        } else {
            EXPECT_EQ(status, kStatusOk) << "the staged block is still right";
        }
    }
}

// Every conversation the installer may hold: resends (of a packet refused, and of one whose
// answer was lost or changed on the way), a repeated Update mode on after a reconnect, a
// header given up for a new one, the largest keyword, a short last packet, a second block.
TEST(StrictRefusals, WellFormedConversationsAreTaken) {
    VirtualInstrument instrument;
    // 4905 bytes: two full packets and a last one of 5.
    const std::vector<uint8_t> data = Bytes(2 * kPacketSize + 5, 4);
    // Copies n bytes starting at from; from + n must not exceed the size of data.
    const auto slice = [&](size_t from, size_t n) {
        return std::vector<uint8_t>(data.begin() + static_cast<ptrdiff_t>(from),
                                    data.begin() + static_cast<ptrdiff_t>(from + n));
    };
    const std::vector<uint8_t> first = Packet(kPacketSize, 0, slice(0, kPacketSize));
    std::vector<uint8_t> damaged = first;
    // Flips the lowest bit of one byte and keeps the old checksum, so the two no longer agree. The
    // byte's top bit is untouched, so the message framing stays intact.
    damaged[30] ^= 0x01;
    // One instrument takes these in order, and each step relies on the state left by those before
    // it. The damaged packet stores nothing, so the good one still fits at offset 0, and its
    // repeat does not move the next offset past 2450. The packet of 5 bytes may be short because
    // 4900 + 5 ends the block. The seven bytes from seed 80 run from 80 to AA, so every place of a
    // full group has its top bit set.
    const std::vector<std::pair<std::vector<uint8_t>, int>> steps = {
        {ModeOn(std::string(kMaxKeywordLength, 'K')), kStatusOk},
        {ModeOn("KEY"), kStatusOk}, // after a reconnect
        {Header(0x5000, 100), kStatusOk},
        {Header(0x8000, static_cast<uint32_t>(data.size())), kStatusOk}, // the first given up
        {damaged, kStatusResend},
        {first, kStatusOk},
        {first, kStatusOk}, // its answer was lost: sent again, taken once
        {Packet(kPacketSize, kPacketSize, slice(kPacketSize, kPacketSize)), kStatusOk},
        {Packet(5, 2 * kPacketSize, slice(2 * kPacketSize, 5)), kStatusOk},
        {Packet(5, 2 * kPacketSize, slice(2 * kPacketSize, 5)), kStatusOk},
        {kWrite, kStatusOk},
        {Sum(0x8000, static_cast<uint32_t>(data.size()), SumOf(data)), kStatusOk},
        {Sum(0x8000, static_cast<uint32_t>(data.size()), SumOf(data)), kStatusOk},
        {Header(0xA000, 7), kStatusOk},
        {Packet(7, 0, Bytes(7, 0x80)), kStatusOk},
        {kWrite, kStatusOk},
        {Sum(0xA000, 7, SumOf(Bytes(7, 0x80))), kStatusOk},
        {Message(BuildModeOffRequest), kStatusOk},
        {Message(BuildBaudResetRequest), kStatusOk},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(AskStatus(instrument, steps[i].first), steps[i].second)
            << "step " << i << ": " << instrument.Log().back().refusal;
    }
    // No device was selected, so both blocks are read back from device 0. Equal bytes show that
    // the repeated packets left no trace.
    EXPECT_EQ(instrument.Read(0, 0x8000, data.size()), data);
    EXPECT_EQ(instrument.Read(0, 0xA000, 7), Bytes(7, 0x80));
    // The damaged packet is the only entry: repeated packets, the abandoned header and the second
    // checksum request must not be logged as refusals.
    ASSERT_EQ(instrument.Refusals().size(), 1u);
    EXPECT_EQ(instrument.Refusals()[0].refusal, "damaged: the packet checksum fails");
}

} // namespace
} // namespace qvz
