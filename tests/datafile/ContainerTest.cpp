/*
 * Checks reading and writing of the data file container on images built in memory, both well
 * formed and damaged. An image is a script, then named entries, then a four-byte checksum, with
 * lengths stored big-endian and script and names stored as inverted bytes. Reading moves a cursor:
 * FindEntry leaves it on the entry's data length, ReadU32BE steps over that, and CopyRaw or
 * DecodeEntry then takes the data. The helpers write entries byte by byte, so a declared length
 * can disagree with the data present.
 */
#include "datafile/Container.h"
#include "datafile/ContainerWriter.h"
#include "datafile/Lzss.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace qvz {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// An image with a valid checksum whose entries are given as raw bytes, so that damaged
// layouts can be written too.
Bytes ImageWith(const std::string& script, const Bytes& entryBytes) {
    Bytes image = BuildDataFile(script, {});
    image.resize(image.size() - 4); // drop the checksum
    image.insert(image.end(), entryBytes.begin(), entryBytes.end());
    // The uint32_t start value makes accumulate add in 32 bits and wrap, as the checksum does. The
    // sum also covers the script's length field and its inverted bytes.
    const uint32_t sum = std::accumulate(image.begin(), image.end(), uint32_t{0});
    for (int shift = 24; shift >= 0; shift -= 8) {
        image.push_back(static_cast<uint8_t>(sum >> shift));
    }
    return image;
}

// High byte first: 0x100 is written as 0, 0, 1, 0.
void PutU32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(v >> shift));
    }
}

// The declared length is written as given and not compared with data.size(), which lets a test
// claim more data than it supplies.
void PutEntry(Bytes& out, const std::string& name, const Bytes& data, uint32_t declared) {
    PutU32(out, static_cast<uint32_t>(name.size()));
    for (char c : name) {
        // The complement is computed as an int, so it is cut back to one byte: 'a' (0x61) becomes
        // 0x9E.
        out.push_back(static_cast<uint8_t>(~c));
    }
    PutU32(out, declared);
    out.insert(out.end(), data.begin(), data.end());
}

TEST(Container, ChecksumIsTheWrappingByteSum) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool ok;
    };
    // The last four bytes are the stored sum and are not added themselves. With four zero bytes
    // nothing is left to add, and 0 matches 0. In the big-endian case FF + FF = 0x1FE, stored as
    // 00 00 01 FE.
    const std::vector<Case> cases = {
        {"empty", {}, false},
        {"three bytes", {0, 0, 0}, false},
        {"four zero bytes", {0, 0, 0, 0}, true},
        {"sum of three", {1, 2, 3, 0, 0, 0, 6}, true},
        {"sum off by one", {1, 2, 3, 0, 0, 0, 7}, false},
        {"big-endian order", {0xFF, 0xFF, 0, 0, 0x01, 0xFE}, true},
        {"little-endian order", {0xFF, 0xFF, 0xFE, 0x01, 0, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VerifyFileChecksum(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.ok)
            << c.what;
    }

    // A sum past 2^32 - 1 is kept modulo 2^32.
    Bytes big(16843010 + 4, 0xFF); // 16843010 * 255 = 2^32 + 254
    // The four bytes taken off make room for the checksum, leaving 16843010 bytes of FF to be
    // summed.
    big.resize(big.size() - 4);
    for (uint8_t b : {0, 0, 0, 254}) {
        big.push_back(b);
    }
    EXPECT_TRUE(VerifyFileChecksum(big.data(), static_cast<uint32_t>(big.size())));
}

TEST(Container, ChecksumAgreesWithAPlainSumAtEveryLength) {
    std::mt19937 rng(7);
    Bytes data(5000);
    for (uint8_t& b : data) {
        b = static_cast<uint8_t>(rng() | 0x80); // high bytes stress the lane sums
    }
    // Each length up to 600 is tried, then steps of 97. At length 4 the image is all checksum and
    // the sum is 0.
    for (uint32_t length = 4; length <= data.size(); length += (length < 600 ? 1 : 97)) {
        Bytes image(data.begin(), data.begin() + length);
        const uint32_t sum = std::accumulate(image.begin(), image.end() - 4, uint32_t{0});
        for (int k = 0; k < 4; ++k) {
            image[length - 4 + k] = static_cast<uint8_t>(sum >> (24 - 8 * k));
        }
        ASSERT_TRUE(VerifyFileChecksum(image.data(), length)) << length;
        // Flipping the lowest bit changes the byte by one, so stored and computed sums must
        // differ. Up to length 8 the middle byte belongs to the checksum, from length 9 on to the
        // summed data.
        image[length / 2] ^= 1;
        ASSERT_FALSE(VerifyFileChecksum(image.data(), length)) << length;
    }
}

TEST(Container, ReadU32BEReadsBigEndianAndNothingPastTheImage) {
    const Bytes bytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    DataImage image{bytes.data(), static_cast<uint32_t>(bytes.size()), 0};
    EXPECT_EQ(ReadU32BE(image), 0x12345678u);
    EXPECT_EQ(image.cursor, 4u);
    EXPECT_EQ(ReadU32BE(image), 0x9ABC0000u); // bytes past the end read as zero
    // The cursor moves on by four even though only two bytes were left, so it can stand beyond the
    // image size of 6. Code that uses it afterwards has to allow for that.
    EXPECT_EQ(image.cursor, 8u);
    EXPECT_EQ(ReadU32BE(image), 0u);
}

class EntrySearch : public ::testing::Test {
protected:
    void SetUp() override {
        Bytes entries;
        PutEntry(entries, "Boot.BIN", Text("boot"), 4);
        PutEntry(entries, "main", Text("first"), 5);
        PutEntry(entries, "main", Text("second"), 6);
        PutEntry(entries, "tail", Text("end"), 3);
        m_bytes = ImageWith("SCRIPT", entries);
        // The image points into m_bytes, so m_bytes may be changed in place but must not be
        // resized while m_image is in use.
        m_image = DataImage{m_bytes.data(), static_cast<uint32_t>(m_bytes.size()), 0};
    }

    // The data of the entry found, read as the loader's callers do.
    std::string DataOf(const std::string& name) {
        // The search starts from the offset passed in, not from the cursor, so lookups can follow
        // each other in any order.
        if (!FindEntry(m_image, kEntries, name)) {
            return "<none>";
        }
        const uint32_t D = ReadU32BE(m_image);
        std::string data(D, '\0');
        // CopyRaw reports the bytes copied. Comparing with D tells a refusal from success, and an
        // entry with D = 0 still counts as read.
        if (CopyRaw(m_image, reinterpret_cast<uint8_t*>(data.data()), D) != D) {
            return "<short>";
        }
        return data;
    }

    // The entries begin after the script's four length bytes and the six letters of SCRIPT.
    static constexpr uint32_t kEntries = 4 + 6;
    Bytes m_bytes;
    DataImage m_image;
};

TEST_F(EntrySearch, FindsByLowerCaseNameTheFirstOfEqualNames) {
    EXPECT_EQ(DataOf("boot.bin"), "boot");
    EXPECT_EQ(DataOf("main"), "first");
    EXPECT_EQ(DataOf("tail"), "end");
    EXPECT_EQ(DataOf("Boot.BIN"), "<none>"); // the caller lower-cases its request
    // A prefix of a stored name is no match; the whole name has to agree.
    EXPECT_EQ(DataOf("mai"), "<none>");
    EXPECT_EQ(DataOf(""), "<none>");
}

TEST_F(EntrySearch, AMissingNameVisitsEveryEntryAndStopsAtTheChecksum) {
    // Checksum bytes that would read as an entry of an empty name: never taken as one.
    std::fill(m_bytes.end() - 4, m_bytes.end(), 0);
    // Four zero bytes read as a name length of 0, which would equal the empty name asked for if
    // the search ran into the checksum.
    EXPECT_FALSE(FindEntry(m_image, kEntries, ""));
    EXPECT_FALSE(FindEntry(m_image, kEntries, "absent"));
    EXPECT_EQ(m_image.cursor, m_image.size - 4);
}

TEST(Container, DamagedEntryLayoutsAreRefusedInsideTheImage) {
    struct Case {
        const char* what;
        Bytes entries;
        std::string name;
        bool found;
    };
    Bytes nameTooLong;
    // The name claims 256 bytes where one is present.
    PutU32(nameTooLong, 0x100);
    nameTooLong.push_back(static_cast<uint8_t>(~'a'));
    Bytes dataTooLong;
    PutEntry(dataTooLong, "a", Text("xy"), 0xFFFFFFF0); // the cursor would wrap past 2^32
    PutEntry(dataTooLong, "b", Text("z"), 1);
    Bytes lengthCut = {0, 0};
    // A match depends on the name alone. The four bytes after this name are already the checksum,
    // and a caller reading D would get those.
    Bytes noDataLength;
    PutU32(noDataLength, 1);
    noDataLength.push_back(static_cast<uint8_t>(~'q'));
    const std::vector<Case> cases = {
        {"no entries", {}, "a", false},
        {"name length past the checksum", nameTooLong, "a", false},
        {"data length past the end hides later entries", dataTooLong, "b", false},
        {"entry length cut short", lengthCut, "a", false},
        {"name without data length is found", noDataLength, "q", true},
    };
    for (const Case& c : cases) {
        // Offset 5 below is the four length bytes plus the one letter of the script.
        const Bytes bytes = ImageWith("S", c.entries);
        DataImage image{bytes.data(), static_cast<uint32_t>(bytes.size()), 0};
        EXPECT_EQ(FindEntry(image, 5, c.name), c.found) << c.what;
    }

    // Three bytes cannot even hold a checksum. Taking 4 from this size in unsigned arithmetic
    // would wrap to a huge limit for the search.
    const Bytes tiny = {1, 2, 3};
    DataImage image{tiny.data(), 3, 0};
    EXPECT_FALSE(FindEntry(image, 0, ""));
    DataImage empty{};
    EXPECT_FALSE(FindEntry(empty, 0, ""));
}

TEST(Container, CopyRawIsBoundedByTheImageEnd) {
    const Bytes bytes = {10, 11, 12, 13, 14, 15, 16, 17};
    Bytes out(8, 0);
    struct Case {
        uint32_t cursor;
        uint32_t length;
        uint32_t copied;
    };
    // A length of 0 and a refusal both return 0, so callers have to compare the result with the
    // length they asked for. In the wrapping case 4 + 0xFFFFFFFE becomes 2, which looks as if it
    // lay inside the image.
    const std::vector<Case> cases = {
        {2, 6, 6},          // ends exactly at the end, into the checksum bytes
        {2, 7, 0},          // one byte past the end
        {3, 0, 0},          // D = 0
        {0, 8, 8},          // the whole image
        {4, 0xFFFFFFFE, 0}, // cursor + length wraps in 32 bits
        {9, 1, 0},          // cursor already past the end
    };
    for (const Case& c : cases) {
        DataImage image{bytes.data(), 8, c.cursor};
        EXPECT_EQ(CopyRaw(image, out.data(), c.length), c.copied) << c.cursor << "+" << c.length;
        // The cursor advances by what was copied, so a refused copy leaves it where it was.
        EXPECT_EQ(image.cursor, c.cursor + c.copied);
        if (c.copied != 0) {
            EXPECT_EQ(out[0], bytes[c.cursor]);
        }
    }
}

TEST(Container, CompressedEntriesFitTheImageAndTheirHeader) {
    const Bytes data = Text("a compressed entry, a compressed entry, a compressed entry");
    const Bytes stored = MakeCompressedEntry("Entry.Bin", data.data(), data.size());
    const Bytes headerOnly(stored.begin(), stored.begin() + kCompressedHeaderBytes);
    const Bytes shortEntry(stored.begin(), stored.begin() + kCompressedHeaderBytes - 1);

    struct Case {
        const char* what;
        Bytes entry;
        uint32_t declared; // D as the length field says
        uint32_t size;     // GetDecodedSize
        bool decoded;
    };
    const uint32_t full = static_cast<uint32_t>(stored.size());
    // The header-only entry still carries the full expanded size in its header, yet its decoded
    // size is 0 because no compressed data follows. In the last case the four checksum bytes come
    // after the entry, so full + 5 is the first declared length that ends beyond the image.
    const std::vector<Case> cases = {
        {"whole entry", stored, full, static_cast<uint32_t>(data.size()), true},
        {"magic and header only", headerOnly, kCompressedHeaderBytes, 0, true},
        {"shorter than its header", shortEntry, kCompressedHeaderBytes - 1, 0, false},
        {"past the image", stored, full + 5, 0, false},
    };
    for (const Case& c : cases) {
        Bytes entries;
        PutEntry(entries, "e", c.entry, c.declared);
        const Bytes bytes = ImageWith("S", entries);
        DataImage image{bytes.data(), static_cast<uint32_t>(bytes.size()), 0};
        ASSERT_TRUE(FindEntry(image, 5, "e")) << c.what;
        const uint32_t D = ReadU32BE(image);
        const uint32_t at = image.cursor;
        EXPECT_TRUE(IsCompressed(image, at)) << c.what;
        EXPECT_EQ(GetDecodedSize(image, D), c.size) << c.what;
        // Measuring must not move the cursor, since DecodeEntry starts from the same place.
        EXPECT_EQ(image.cursor, at);
        Bytes out(c.size);
        uint8_t none = 0; // the buffer of an empty expansion is still a buffer
        // Success returns the cursor just after the entry. The 0 of a failure cannot be mistaken
        // for it, because entry data never starts at the front of the image.
        const uint32_t cursor = DecodeEntry(image, out.empty() ? &none : out.data(), D);
        if (c.decoded) {
            EXPECT_EQ(cursor, at + D) << c.what;
            EXPECT_EQ(image.cursor, at + D);
            EXPECT_EQ(out, Bytes(data.begin(), data.begin() + c.size)) << c.what;
        } else {
            EXPECT_EQ(cursor, 0u) << c.what;
            // After a failure the cursor still stands at the start of the entry's data.
            EXPECT_EQ(image.cursor, at) << c.what;
        }
    }

    const auto header = ReadCompressedHeader(stored.data(), stored.size());
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->version, kCompressedHeaderVersion);
    EXPECT_EQ(header->expandedSize, data.size());
    EXPECT_EQ(header->crc32, Crc32(data.data(), data.size()));
    EXPECT_EQ(header->name, "Entry.Bin");
    // The nine digits are the customary check input for CRC-32, and 0xCBF43926 is its published
    // result.
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc32(digits, sizeof digits), 0xCBF43926u);
}

TEST(Container, IsCompressedNeedsFourBytesOfMagic) {
    // The leading x puts the magic at offset 1, so a match there shows that the offset is
    // respected.
    const Bytes bytes = {'x', 'Z', 'I', 'R', 'L', 'Z', 'I', 'R'};
    const DataImage image{bytes.data(), static_cast<uint32_t>(bytes.size()), 0};
    EXPECT_TRUE(IsCompressed(image, 1));
    EXPECT_FALSE(IsCompressed(image, 0));
    EXPECT_FALSE(IsCompressed(image, 5)); // "ZIR" and the end of the image
    // 0xFFFFFFFE + 4 wraps to 2 in 32 bits, so a bounds test on that sum would let this offset
    // through.
    EXPECT_FALSE(IsCompressed(image, 0xFFFFFFFE));
}

TEST(Container, BuildDataFileLaysOutTheContainer) {
    const Bytes file = BuildDataFile("AB", {{"Nm", {7, 8, 9}}});
    // Script and name are inverted, A (0x41) to BE and N (0x4E) to B1, while the entry's data 7,
    // 8, 9 is stored unchanged. These bytes add up to 733, so the checksum after them is 00 00 02
    // DD.
    const Bytes expected = {0, 0, 0, 2, 0xBE, 0xBD, 0, 0, 0, 2, 0xB1, 0x92, 0, 0, 0, 3, 7, 8, 9};
    ASSERT_EQ(file.size(), expected.size() + 4);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin()));
    EXPECT_TRUE(VerifyFileChecksum(file.data(), static_cast<uint32_t>(file.size())));
}

} // namespace
} // namespace qvz
