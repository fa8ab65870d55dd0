/*
 * Compares each request with its exact bytes, then looks closely at data packets, which draw their
 * content from a byte source. A packet carries its planned length and offset as hex text, followed
 * by groups of seven data bytes behind a top-bits byte, a checksum and the F7. The tests cover
 * sources that run dry, full packets and the avoidance of an empty last group. The checksum
 * helpers are checked on their own at the end.
 */
#include "protocol/Requests.h"
#include "tests/protocol/HexBytes.h"

#include <gtest/gtest.h>

#include <functional>

namespace qvz {
namespace {

using test::HexBytes;
using test::HexString;

std::vector<uint8_t> Built(const std::function<size_t(uint8_t*)>& build) {
    // Large enough for the longest packet; the builder's return value then sets the length to
    // compare.
    std::vector<uint8_t> out(kMaxPacketBytes + 1, 0xEE);
    out.resize(build(out.data()));
    return out;
}

TEST(Requests, EveryRequestByteForByte) {
    struct Case {
        const char* name;
        std::function<size_t(uint8_t*)> build;
        const char* bytes;
    };
    // Numbers travel as ASCII hex, so 0x200000 becomes 30 30 32 30 30 30 30 30. Narrow fields keep
    // the low digits: the checksum 0x12ABCD is sent as ABCD and the length 0x12345 as 2345. The
    // block header has the address before the length, the area read has them the other way round.
    const Case cases[] = {
        {"model", BuildModelRequest, "F0 7D 50 03 00 00 02 F7"},
        {"mode on", [](uint8_t* o) { return BuildModeOnRequest("UPDATE", o); },
         "F0 7D 50 03 00 00 00 55 50 44 41 54 45 F7"},
        {"mode on, empty keyword", [](uint8_t* o) { return BuildModeOnRequest("", o); },
         "F0 7D 50 03 00 00 00 F7"},
        {"mode off", BuildModeOffRequest, "F0 7D 50 03 00 00 01 F7"},
        {"baud up", BuildBaudUpRequest, "F0 7D 50 03 00 05 00 F7"},
        {"baud reset", BuildBaudResetRequest, "F0 7D 50 03 00 05 01 F7"},
        {"write block", BuildWriteBlockRequest, "F0 7D 50 03 00 04 01 F7"},
        {"set device, low 8 bits", [](uint8_t* o) { return BuildSetDeviceRequest(0x105, o); },
         "F0 7D 50 03 00 01 01 05 F7"},
        {"block header", [](uint8_t* o) { return BuildBlockHeaderRequest(0x200000, 0x10000, o); },
         "F0 7D 50 03 00 01 02 30 30 32 30 30 30 30 30 30 30 30 31 30 30 30 30 F7"},
        {"block checksum",
         [](uint8_t* o) { return BuildBlockChecksumRequest(0x200000, 0x10000, 0x12ABCD, o); },
         "F0 7D 50 03 00 04 02 30 30 32 30 30 30 30 30 30 30 30 31 30 30 30 30 41 42 43 44 F7"},
        {"area read, length first and cut to 16 bits",
         [](uint8_t* o) { return BuildAreaReadRequest(0x200000, 0x12345, o); },
         "F0 7D 50 03 00 03 01 32 33 34 35 30 30 32 30 30 30 30 30 F7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HexString(Built(c.build)), HexString(HexBytes(c.bytes))) << c.name;
    }
}

// A byte source over a list that counts how often it was asked.
struct ListSource {
    std::vector<uint8_t> bytes;
    size_t next = 0;
    size_t calls = 0;
    // A result of -1 means the source is exhausted; such a call is counted too.
    int operator()() {
        ++calls;
        return next < bytes.size() ? bytes[next++] : -1;
    }
};

std::vector<uint8_t> Packet(uint32_t planned, uint32_t offset, ListSource& source) {
    // Fixed parts take 21 bytes: 7 of header, 12 hex digits, checksum and F7. Each started group
    // of seven adds one top-bits byte, so three planned bytes need 21 + 3 + 1 = 25. The extra byte
    // at the end is a guard.
    std::vector<uint8_t> out(21 + planned + (planned + 6) / 7 + 1, 0xEE);
    // Passed by reference, since a copy would do the counting and leave the caller's source at
    // zero calls.
    const size_t n = BuildDataPacket(planned, offset, std::ref(source), out.data());
    EXPECT_EQ(out.back(), 0xEE) << "written past the promised size";
    out.resize(n);
    return out;
}

TEST(DataPacket, WorkedExamplesAndShortSources) {
    struct Case {
        const char* name;
        uint32_t planned;
        uint32_t offset;
        const char* data;
        const char* packet;
    };
    // Unlike the area checksum, the packet checksum covers everything from position 7, hex digits
    // and top-bits bytes included. In the first row the digits add up to 243 and the group 20 41
    // 02 7F to E2; with 5B that makes 380, whose low seven bits are 0.
    const Case cases[] = {
        {"three bytes at offset 0", 3, 0, "41 82 7F",
         "F0 7D 50 03 00 03 00 30 30 30 33 30 30 30 30 30 30 30 30 20 41 02 7F 5B F7"},
        {"three bytes at offset 2450", 3, 2450, "41 82 7F",
         "F0 7D 50 03 00 03 00 30 30 30 33 30 30 30 30 30 39 39 32 20 41 02 7F 47 F7"},
        {"eight bytes: a full group and a group of one", 8, 0, "80 81 82 83 84 85 86 87",
         "F0 7D 50 03 00 03 00 30 30 30 38 30 30 30 30 30 30 30 30 "
         "7F 00 01 02 03 04 05 06 40 07 5D F7"},
        {"fewer bytes than planned keep the planned count", 10, 0, "41 82 7F",
         "F0 7D 50 03 00 03 00 30 30 30 41 30 30 30 30 30 30 30 30 20 41 02 7F 4D F7"},
        {"no byte at all: no group, checksum after position 18", 5, 0, "",
         "F0 7D 50 03 00 03 00 30 30 30 35 30 30 30 30 30 30 30 30 3B F7"},
    };
    for (const Case& c : cases) {
        ListSource source{HexBytes(c.data)};
        EXPECT_EQ(HexString(Packet(c.planned, c.offset, source)), HexString(HexBytes(c.packet)))
            << c.name;
    }
}

TEST(DataPacket, FullPacketTakesExactlyThePlannedBytes) {
    ListSource source;
    // The list is longer than a packet, so the planned count has to end the reading and not the
    // source.
    for (int i = 0; i < 3000; ++i) {
        source.bytes.push_back(static_cast<uint8_t>(i * 151 + 3));
    }
    const std::vector<uint8_t> packet = Packet(kPacketSize, 4900, source);
    ASSERT_EQ(packet.size(), kMaxPacketBytes);
    EXPECT_EQ(source.calls, kPacketSize) << "no byte taken beyond the planned count";
    // 0992 is 2450, the planned length, and 00001324 is the offset 4900.
    EXPECT_EQ(std::string(packet.begin() + 7, packet.begin() + 19), "099200001324");
    EXPECT_EQ(packet.back(), 0xF7);

    unsigned sum = 0;
    for (size_t i = 7; i < packet.size() - 2; ++i) {
        ASSERT_LE(packet[i], 0x7F) << "position " << i;
        sum += packet[i];
    }
    EXPECT_EQ((sum + packet[packet.size() - 2]) & 0x7F, 0u);
    // Groups of eight from position 19: the top-bits byte, then seven data bytes.
    for (size_t i = 0; i < kPacketSize; ++i) {
        const size_t group = i / 7;
        const uint8_t top = packet[19 + group * 8];
        const uint8_t low = packet[19 + group * 8 + 1 + i % 7];
        // The first byte of a group has its top bit in bit 6, the seventh in bit 0. Shifting left
        // by 1 to 7 brings the matching bit to position 7.
        const uint8_t byte = static_cast<uint8_t>(low | ((top << (1 + i % 7)) & 0x80));
        ASSERT_EQ(byte, source.bytes[i]) << "data byte " << i;
    }
}

TEST(DataPacket, SevenBytesMakeOneGroup) {
    ListSource source{HexBytes("80 01 02 03 04 05 7F")};
    const std::vector<uint8_t> packet = Packet(7, 0, source);
    // 21 + 7 + 1: a filled group must not be followed by an empty one.
    ASSERT_EQ(packet.size(), 29u);
    EXPECT_EQ(HexString({packet.begin() + 19, packet.end() - 2}), "40 00 01 02 03 04 05 7F");
}

TEST(Checksums, Rules) {
    const std::vector<uint8_t> data = HexBytes("41 02 7F");
    EXPECT_EQ(AreaChecksum(0xC2), 0x3E);
    EXPECT_TRUE(AreaChecksumOk(0xC2, 0x3E));
    EXPECT_FALSE(AreaChecksumOk(0xC2, 0x3F));
    EXPECT_EQ(AreaChecksum(0), 0x00);
    EXPECT_EQ(PacketChecksum(data.data(), 0), 0x00);
    EXPECT_EQ(PacketChecksum(data.data(), data.size()), 0x3E);

    const std::vector<uint8_t> high = HexBytes("FF FF FF");
    EXPECT_EQ(BlockSum(high.data(), high.size()), 0x2FDu) << "8-bit values, not 7-bit";
    // The third argument is a sum to continue from: FFFFFF01 + FF wraps to exactly 0.
    EXPECT_EQ(BlockSum(high.data(), 1, 0xFFFFFF01u), 0u) << "an unsigned 32-bit counter";
}

} // namespace
} // namespace qvz
