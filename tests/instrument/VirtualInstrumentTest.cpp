/*
 * Holds update conversations with a VirtualInstrument and checks both its replies and the memory
 * they leave behind. Requests come from the fixture's builders, go in through Receive, and mostly
 * come back as one status byte by way of AskStatus. A block needs a fixed order: update mode, a
 * header, packets, Write block, then the checksum request. Read, WrittenRanges and Log show the
 * result from the inside, so a wrong reply and a wrong store are told apart. Damaged or
 * ill-fitting requests are made by changing a good packet and, where needed, mending its checksum.
 */
#include "instrument/VirtualInstrument.h"
#include "protocol/Replies.h"
#include "protocol/SevenBit.h"
#include "tests/instrument/InstrumentFixture.h"
#include "tests/protocol/HexBytes.h"

#include <gtest/gtest.h>

namespace qvz {
namespace {

using namespace qvz::test;

// Test data whose neighbouring 256-byte stretches differ, so that bytes stored at a wrong offset
// show. The product alone repeats every 256 bytes; the shifted index breaks that. With seed 5,
// byte 0 is 5 and byte 256 is 5 ^ 2 = 7.
std::vector<uint8_t> Pattern(size_t n, unsigned seed) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) {
        data[i] = static_cast<uint8_t>((i * 131 + seed) ^ (i >> 7));
    }
    return data;
}

// The caller keeps from + n within the data; nothing here checks it.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& data, size_t from, size_t n) {
    return {data.begin() + static_cast<ptrdiff_t>(from),
            data.begin() + static_cast<ptrdiff_t>(from + n)};
}

// Each test starts with a new instrument: update mode off, device 0 selected, memory erased.
class InstrumentTest : public ::testing::Test {
protected:
    // No expected keyword is set on the fixture's instrument, so "KEY" will do.
    void EnterUpdateMode() { ASSERT_EQ(AskStatus(instrument, ModeOn("KEY")), kStatusOk); }

    // Header, packets of up to 2450, write and checksum, each answered 01.
    void SendBlock(uint32_t address, const std::vector<uint8_t>& data) {
        const uint32_t length = static_cast<uint32_t>(data.size());
        ASSERT_EQ(AskStatus(instrument, Header(address, length)), kStatusOk);
        for (uint32_t offset = 0; offset < length; offset += kPacketSize) {
            // The last packet plans only what is left: 5900 bytes go as 2450, 2450 and 1000.
            const uint32_t n = std::min(kPacketSize, length - offset);
            ASSERT_EQ(AskStatus(instrument, Packet(n, offset, Slice(data, offset, n))), kStatusOk)
                << "packet at " << offset;
        }
        ASSERT_EQ(AskStatus(instrument, Message(BuildWriteBlockRequest)), kStatusOk);
        // The checksum request comes after Write block, since it asks about the block just
        // written.
        ASSERT_EQ(AskStatus(instrument, Sum(address, length, BlockSum(data.data(), data.size()))),
                  kStatusOk);
    }

    VirtualInstrument instrument;
};

TEST_F(InstrumentTest, WholeBlockConversationLeavesExactlyThoseBytes) {
    EnterUpdateMode();
    ASSERT_EQ(AskStatus(instrument, Device(2)), kStatusOk);
    const std::vector<uint8_t> data = Pattern(2 * kPacketSize + 1000, 5);
    SendBlock(0x200000, data);

    EXPECT_EQ(instrument.Read(2, 0x200000, data.size()), data);
    EXPECT_EQ(instrument.Read(2, 0x1FFFFF, 1), std::vector<uint8_t>{0xFF}) << "erased flash";
    EXPECT_EQ(instrument.Read(2, 0x200000 + static_cast<uint32_t>(data.size()), 1),
              std::vector<uint8_t>{0xFF});
    EXPECT_EQ(instrument.Read(0, 0x200000, 4), std::vector<uint8_t>(4, 0xFF)) << "other device";
    // Ranges are half open: 5900 bytes from 0x200000 end at 0x20170C, the first address not
    // written. The three packets have become one range.
    const std::vector<ByteRange> expected{{0x200000, 0x200000 + data.size()}};
    EXPECT_EQ(instrument.WrittenRanges(2), expected);
    EXPECT_TRUE(instrument.WrittenRanges(0).empty());

    EXPECT_EQ(instrument.RequestCount(RequestKind::Packet), 3u);
    EXPECT_EQ(instrument.RequestCount(RequestKind::Header), 1u);
    std::vector<RequestKind> kinds;
    for (const ReceivedRequest& r : instrument.Log()) {
        kinds.push_back(r.kind);
    }
    const std::vector<RequestKind> order{
        RequestKind::ModeOn, RequestKind::Device, RequestKind::Header, RequestKind::Packet,
        RequestKind::Packet, RequestKind::Packet, RequestKind::Write,  RequestKind::Sum};
    EXPECT_EQ(kinds, order);
    // Entry 5 is the third packet, behind mode, device, header and two packets; number counts
    // within the kind, from 1.
    EXPECT_EQ(instrument.Log()[5].number, 3u);
    EXPECT_EQ(instrument.Log()[5].bytes, 21 + PackedSize(1000));
}

TEST_F(InstrumentTest, AreaReadDecodesBackToTheWrittenBytes) {
    EnterUpdateMode();
    const std::vector<uint8_t> data = Pattern(4000, 9);
    SendBlock(0x10000, data);

    const std::vector<uint8_t> reply = Ask(instrument, AreaRead(0x10000 + 100, 3000));
    ASSERT_EQ(reply.size(), 9 + PackedSize(3000));
    std::vector<uint8_t> area(kAreaBufferSize, 0);
    // The decoder is given no output size, so the buffer is made the full area size beforehand.
    ASSERT_EQ(DecodeAreaReply(reply.data(), reply.size(), area.data()), 3000u);
    EXPECT_EQ(Slice(area, 0, 3000), Slice(data, 100, 3000));

    // One reply never carries more than the installer's reply buffer holds.
    const std::vector<uint8_t> most = Ask(instrument, AreaRead(0x10000, 0xFFFF));
    // A length of 65535 is answered with a shortened reply, not refused.
    EXPECT_EQ(most.size(), kMaxReplyBytes);
}

TEST_F(InstrumentTest, DamagedPacketIsAskedForAgainAndNotStored) {
    EnterUpdateMode();
    ASSERT_EQ(AskStatus(instrument, Header(0x1000, 3)), kStatusOk);
    // Layout of a packet, by index: 7 to 10 the planned count and 11 to 18 the offset, both in hex
    // text, 19 the first top-bits byte, 20 the first data byte. The checksum stands just before
    // the closing F7 and covers everything from index 7 up to itself, here 25 - 9 = 16 bytes.
    const std::vector<uint8_t> good = Packet(3, 0, HexBytes("41 82 7F"));

    std::vector<uint8_t> flipped = good;
    flipped[20] ^= 0x01; // a data byte
    EXPECT_EQ(AskStatus(instrument, flipped), kStatusResend);
    std::vector<uint8_t> badChecksum = good;
    badChecksum[good.size() - 2] ^= 0x10;
    EXPECT_EQ(AskStatus(instrument, badChecksum), kStatusResend);
    std::vector<uint8_t> highBit = good;
    highBit[20] |= 0x80;
    // With the checksum mended, only the rule that data bytes stay below 0x80 can turn this packet
    // down.
    highBit[good.size() - 2] = PacketChecksum(highBit.data() + 7, highBit.size() - 9);
    EXPECT_EQ(AskStatus(instrument, highBit), kStatusResend) << "not a 7-bit byte";

    EXPECT_EQ(AskStatus(instrument, Message(BuildWriteBlockRequest)), 0x00)
        << "nothing of the damaged packets kept";
    EXPECT_EQ(instrument.Log().back().refusal,
              "a Write block for a block partly received: 0 of 3 bytes");
    // Neither the damaged packets nor the early Write block ends the block: the good packet is
    // taken without a new header.
    EXPECT_EQ(AskStatus(instrument, good), kStatusOk);
    EXPECT_EQ(AskStatus(instrument, Message(BuildWriteBlockRequest)), kStatusOk);
    EXPECT_EQ(instrument.Read(0, 0x1000, 3), HexBytes("41 82 7F"));
}

// Packets that arrive intact but do not fit: a failure status, nothing stored.
TEST_F(InstrumentTest, PacketsThatDoNotFitTheBlockFail) {
    EnterUpdateMode();
    // The checksum is mended after the change; otherwise the packet would be answered with a
    // resend request and never reach the check meant here.
    std::vector<uint8_t> lowerCase = Packet(3, 0, HexBytes("01 02 03"));
    lowerCase[18] = 'a';
    lowerCase[lowerCase.size() - 2] = PacketChecksum(lowerCase.data() + 7, lowerCase.size() - 9);
    std::vector<uint8_t> emptyGroup = Packet(3, 0, HexBytes("01 02 03"));
    emptyGroup.insert(emptyGroup.end() - 2, 0x00); // a top-bits byte with no data
    emptyGroup[emptyGroup.size() - 2] =
        PacketChecksum(emptyGroup.data() + 7, emptyGroup.size() - 9);

    struct Case {
        const char* name;
        std::vector<uint8_t> packet;
    };
    // All are measured against a block of 100 bytes. 98 + 3 = 101 runs past it; 95 + 10 = 105 does
    // too, though the 3 bytes carried would end at 98, so the planned count decides. 0xFFFFFFFF +
    // 3 wraps to 2 in 32 bits and must not pass for a small offset.
    const std::vector<Case> cases = {
        {"past the block's end", Packet(3, 98, HexBytes("01 02 03"))},
        {"planned count past the end", Packet(10, 95, HexBytes("01 02 03"))},
        {"offset far beyond", Packet(3, 0xFFFFFFFF, HexBytes("01 02 03"))},
        {"more bytes than planned",
         [] {
             std::vector<uint8_t> p = Packet(8, 0, std::vector<uint8_t>(8, 0x11));
             // Index 10 is the last digit of the planned count: 8 becomes 7 while eight bytes
             // still follow.
             p[10] = '7'; // planned 7, checksum mended below
             p[p.size() - 2] = PacketChecksum(p.data() + 7, p.size() - 9);
             return p;
         }()},
        {"planned 0", Packet(0, 0, {})},
        {"planned above 2450", Packet(kPacketSize + 1, 0, {})},
        {"not hex text", lowerCase},
        {"a group without data", emptyGroup},
        {"too short", HexBytes("F0 7D 50 03 00 03 00 30 30 F7")},
    };
    // One header serves all cases, so a refused packet that left something staged would show in
    // the Write block below.
    ASSERT_EQ(AskStatus(instrument, Header(0x1000, 100)), kStatusOk);
    for (const Case& c : cases) {
        EXPECT_EQ(AskStatus(instrument, c.packet), 0x00) << c.name;
    }
    EXPECT_EQ(AskStatus(instrument, Message(BuildWriteBlockRequest)), 0x00) << "nothing staged";
    EXPECT_TRUE(instrument.WrittenRanges(0).empty());
}

TEST_F(InstrumentTest, BlockChecksumComparesAddressLengthAndSum) {
    EnterUpdateMode();
    const std::vector<uint8_t> data = Pattern(300, 1);
    SendBlock(0x4000, data);
    const uint32_t sum = BlockSum(data.data(), data.size());
    EXPECT_EQ(AskStatus(instrument, Sum(0x4000, 300, sum + 1)), 0x00);
    EXPECT_EQ(AskStatus(instrument, Sum(0x4000, 300, sum + 0x10000)), kStatusOk)
        << "only the low 16 bits travel";
    EXPECT_EQ(AskStatus(instrument, Sum(0x4001, 300, sum)), 0x00);
    // The last of the 300 bytes is 0: 299 * 131 + 1 has the low byte 2, and 2 ^ (299 >> 7) = 0.
    // The sum over 299 bytes is therefore the same, and only the length can make this fail.
    EXPECT_EQ(AskStatus(instrument, Sum(0x4000, 299, sum)), 0x00);
}

// A strict instrument refuses to commit such a block (see the refusals' table); a lenient one
// writes what came.
TEST_F(InstrumentTest, LenientlyAShortLastPacketCarriesOnlyTheBytesLeft) {
    instrument.SetChecking(Checking::Lenient);
    EnterUpdateMode();
    ASSERT_EQ(AskStatus(instrument, Header(0x800, 10)), kStatusOk);
    const std::vector<uint8_t> left = HexBytes("81 02 83");
    ASSERT_EQ(AskStatus(instrument, Packet(10, 0, left)), kStatusOk);
    ASSERT_EQ(AskStatus(instrument, Message(BuildWriteBlockRequest)), kStatusOk);
    // The length is still the header's 10, but the sum, 0x106, covers just the three bytes that
    // came; the seven unwritten ones add nothing.
    EXPECT_EQ(AskStatus(instrument, Sum(0x800, 10, 0x81 + 0x02 + 0x83)), kStatusOk);
    EXPECT_EQ(instrument.Read(0, 0x800, 4), HexBytes("81 02 83 FF"));
    const std::vector<ByteRange> expected{{0x800, 0x803}};
    EXPECT_EQ(instrument.WrittenRanges(0), expected);
}

TEST_F(InstrumentTest, OutsideUpdateModeTheMemoryRequestsFail) {
    // Every request here is well formed, and the sum 6 is that of the packet's bytes, so the
    // missing update mode is what fails them.
    const std::vector<uint8_t> packet = Packet(3, 0, HexBytes("01 02 03"));
    for (const std::vector<uint8_t>& msg :
         {Device(1), Header(0, 3), packet, Message(BuildWriteBlockRequest), Sum(0, 3, 6)}) {
        EXPECT_EQ(AskStatus(instrument, msg), 0x00) << HexString(msg);
    }
    // A failed area read answers with a nine-byte status message instead of data; the 00 at index
    // 7 is the status.
    EXPECT_EQ(HexString(Ask(instrument, AreaRead(0, 3))), "F0 7D 50 03 00 03 41 00 F7");
    EXPECT_EQ(HexString(Ask(instrument, Message(BuildModelRequest))),
              "F0 7D 50 03 00 00 42 4E 56 31 30 F7");
    EXPECT_EQ(HexString(Ask(instrument, Message(BuildBaudUpRequest))),
              "F0 7D 50 03 00 05 40 01 F7");
    EXPECT_TRUE(instrument.BaudRaised());
    EXPECT_EQ(HexString(Ask(instrument, Message(BuildBaudResetRequest))),
              "F0 7D 50 03 00 05 41 01 F7");
    EXPECT_FALSE(instrument.BaudRaised());
    EXPECT_EQ(instrument.SelectedDevice(), 0);

    // Leaving update mode closes the memory requests again, as the refused device selection shows.
    EnterUpdateMode();
    EXPECT_EQ(HexString(Ask(instrument, Message(BuildModeOffRequest))),
              "F0 7D 50 03 00 00 41 01 F7");
    EXPECT_FALSE(instrument.InUpdateMode());
    EXPECT_EQ(AskStatus(instrument, Device(1)), 0x00);
}

TEST_F(InstrumentTest, DeviceSelection) {
    EnterUpdateMode();
    // 0x17F is cut to 0x7F, the highest index accepted; the three below have their top bit set,
    // which no data byte in a SysEx message may have.
    EXPECT_EQ(AskStatus(instrument, Device(0x17F)), kStatusOk) << "low 8 bits sent";
    EXPECT_EQ(instrument.SelectedDevice(), 0x7F);
    for (const uint32_t index : {0x80u, 0xF7u, 0xFFu}) {
        EXPECT_EQ(AskStatus(instrument, Device(index)), 0x00) << index;
    }
    // One byte longer than a device request. This and the refusals above leave the earlier
    // selection in place.
    EXPECT_EQ(AskStatus(instrument, HexBytes("F0 7D 50 03 00 01 01 01 02 F7")), 0x00);
    EXPECT_EQ(instrument.SelectedDevice(), 0x7F);
}

TEST_F(InstrumentTest, ExpectedKeyword) {
    VirtualInstrument strict("NV52");
    strict.SetExpectedKeyword("OPEN SESAME");
    EXPECT_EQ(AskStatus(strict, ModeOn("OPEN")), 0x00);
    EXPECT_FALSE(strict.InUpdateMode());
    // The keyword received is kept even when it is refused.
    EXPECT_EQ(strict.Keyword(), "OPEN");
    EXPECT_EQ(AskStatus(strict, Header(0, 1)), 0x00);
    EXPECT_EQ(AskStatus(strict, ModeOn("OPEN SESAME")), kStatusOk);
    EXPECT_TRUE(strict.InUpdateMode());
    EXPECT_EQ(AskStatus(strict, ModeOn("open sesame")), 0x00) << "compared exactly";
    EXPECT_FALSE(strict.InUpdateMode()) << "a wrong keyword leaves update mode off";
    // A reply with a four-character model text has 12 bytes: seven in front, the text and F7.
    EXPECT_EQ(ReadModelText(Ask(strict, Message(BuildModelRequest)).data(), 12), "NV52");
}

TEST_F(InstrumentTest, MessagesThatAreNoRequestGetNoAnswer) {
    const char* const messages[] = {
        "F0 7D 50 03 00 02 00 F7", // command 02
        "F0 7D 50 03 00 05 02 F7", // no such sub-command
        "F0 7E 50 03 00 00 02 F7", // another maker
        "F0 7D 50 03 00 00 02",    // no F7
        "F0 7D 50 03 00 00 F7",    // too short
        "",
    };
    for (const char* m : messages) {
        const std::vector<uint8_t> msg = HexBytes(m);
        // Receive is called directly because Ask gives an empty vector both for no reply and for
        // an empty one.
        EXPECT_FALSE(instrument.Receive(msg.data(), msg.size())) << m;
    }
    EXPECT_EQ(instrument.RequestCount(RequestKind::Unknown), 6u);
    EXPECT_EQ(instrument.RequestCount(RequestKind::Model), 0u);
}

TEST_F(InstrumentTest, BlocksAndPokesStayInsideTheAddressSpace) {
    EnterUpdateMode();
    // 0xFFFFFF00 + 0x100 is exactly 2^32, which wraps to 0 in 32 bits, yet the block fits. One
    // byte more does not.
    EXPECT_EQ(AskStatus(instrument, Header(0xFFFFFF00, 0x100)), kStatusOk) << "ends at 2^32";
    EXPECT_EQ(AskStatus(instrument, Header(0xFFFFFF00, 0x101)), 0x00);
    // This packet would fit the block accepted first, so the refused header has also ended that
    // one.
    EXPECT_EQ(AskStatus(instrument, Packet(3, 0, HexBytes("01 02 03"))), 0x00)
        << "a refused header stages nothing";

    // Only the first two bytes lie below 2^32; the other two are dropped without an error.
    instrument.Poke(3, 0xFFFFFFFE, HexBytes("11 22 33 44"));
    EXPECT_EQ(instrument.Read(3, 0xFFFFFFFC, 4), HexBytes("FF FF 11 22"));
    EXPECT_TRUE(instrument.WrittenRanges(3).empty()) << "a poke is no write";

    VirtualInstrument zeroed;
    zeroed.SetFillValue(0x00);
    EXPECT_EQ(zeroed.Read(0, 0x1234, 2), HexBytes("00 00"));
}

TEST_F(InstrumentTest, ReplyDelays) {
    const std::vector<uint8_t> model = Message(BuildModelRequest);
    // Update mode is off, so this write is refused, yet its delay still includes the flash time.
    const std::vector<uint8_t> write = Message(BuildWriteBlockRequest);
    EXPECT_EQ(instrument.Receive(model.data(), model.size()).value().delayMs, 1u);

    // Wire time counts request and reply together and is rounded up by itself before the fixed
    // delays are added: 9 ms for the model, 48 ms for the write.
    instrument.SetTiming({.replyDelayMs = 2, .wireBytesPerSecond = 3125, .flashWriteMs = 40});
    // 8 bytes out and 12 back at 3125 bytes/s: 6.4 ms, rounded up.
    EXPECT_EQ(instrument.Receive(model.data(), model.size()).value().delayMs, 2u + 7u);
    // 8 out, 9 back: 5.44 ms, rounded up, then the flash write.
    EXPECT_EQ(instrument.Receive(write.data(), write.size()).value().delayMs, 2u + 6u + 40u);
}

} // namespace
} // namespace qvz
