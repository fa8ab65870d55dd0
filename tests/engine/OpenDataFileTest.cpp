#include "EngineFixture.h"

#include "datafile/ContainerWriter.h"

#include <string>
#include <vector>

namespace qvz::test {
namespace {

// Repeatable test bytes. With i * 7 alone the pattern would repeat every 256 bytes; the i >> 5
// term makes byte 256 differ from byte 0 by 8, so data copied from a place 256 bytes off is
// noticed.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 5));
    }
    return out;
}

class OpenDataFileTest : public EngineFixture {
protected:
    // Copies exactly size bytes. FillSlot allocates one byte more than that, which is not part of
    // the entry.
    std::vector<uint8_t> SlotBytes(int slot) const {
        const DataSlot& s = dlg.m_slots[slot];
        return {s.data.get(), s.data.get() + s.size};
    }

    const std::vector<uint8_t> main = Bytes(300, 1);
    const std::vector<uint8_t> packedPlain = Bytes(5000, 9);
};

TEST_F(OpenDataFileTest, LoadsPlainAndCompressedEntriesByTheirLowerCaseUnquotedNames) {
    Image({{"Boot", Bytes(10, 3)},
           {"Main Data", main},
           {"packed", MakeCompressedEntry("packed", packedPlain.data(), packedPlain.size())}});
    Run("OPEN_DATA_FILE, 0 ,  \"MAIN DATA\"  \r\nopen_data_file,31,Packed");
    EXPECT_TRUE(scriptEnded);
    EXPECT_TRUE(host.Boxes().empty());
    EXPECT_EQ(dlg.m_slots[0].name, "main data");
    EXPECT_EQ(SlotBytes(0), main);
    EXPECT_EQ(dlg.m_slots[0x31].name, "packed");
    EXPECT_EQ(SlotBytes(0x31), packedPlain);
    EXPECT_EQ(dlg.m_slots[0x31].readPos, 0u);
}

TEST_F(OpenDataFileTest, ALoadedSlotIsNotLoadedAgainButItsReadPositionGoesBack) {
    Image({{"other", Bytes(20, 5)}});
    FillSlot(4, {1, 2, 3}, "first");
    dlg.m_slots[4].readPos = 2;
    // The entry other exists and could be loaded, so the unchanged bytes prove that a filled slot
    // is left alone. Only its read position goes from 2 back to 0, which lets a script transfer
    // the same slot again from the start.
    Run("OPEN_DATA_FILE,4,other\r\nOPEN_DATA_FILE,5,missing\r\n");
    EXPECT_EQ(SlotBytes(4), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(dlg.m_slots[4].name, "first");
    EXPECT_EQ(dlg.m_slots[4].readPos, 0u);
    EXPECT_TRUE(closed); // the next line's entry does not exist
}

// A compressed entry may unpack to nothing, while a plain entry of length 0 is a load failure (see
// the cases below). The UPDATE_BLOCK line then finds an empty slot and goes on without sending a
// block.
TEST_F(OpenDataFileTest, AnEmptyCompressedEntryLoadsAsAnEmptySlot) {
    Image({{"empty", MakeCompressedEntry("empty", nullptr, 0)}});
    Run("OPEN_DATA_FILE,0,empty\r\nUPDATE_BLOCK,0,10,0,0\r\n");
    EXPECT_TRUE(scriptEnded);
    EXPECT_EQ(dlg.m_slots[0].name, "empty");
    EXPECT_EQ(dlg.m_slots[0].size, 0u);
}

struct FailureCase {
    const char* what;
    std::vector<StoredEntry> entries;
    std::string line;
    // Set the data length of the first entry to this (0: leave it).
    uint32_t firstDataLength;
};

class OpenDataFileFailureTest : public OpenDataFileTest,
                                public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OpenDataFileFailureTest, ShowsTheLoadFailureAndCloses) {
    const FailureCase& c = GetParam();
    Image(c.entries);
    if (c.firstDataLength != 0) {
        const uint32_t at = 4 + 4 + static_cast<uint32_t>(c.entries[0].name.size());
        for (int i = 0; i < 4; ++i) {
            dlg.m_pDataFile[at + i] = static_cast<uint8_t>(c.firstDataLength >> (24 - 8 * i));
        }
    }
    Run(c.line + "\r\nKEYWORD,never\r\n");
    EXPECT_EQ(host.BoxTexts(), std::vector<std::string>{"Data file loading operation failed."});
    ASSERT_FALSE(host.Statuses().empty());
    EXPECT_EQ(host.Statuses().back(), "");
    EXPECT_TRUE(closed);
    EXPECT_EQ(dlg.m_keyword, "");
}

// The name has to match in full, so mian does not find main. With data starting at offset 16, the
// length 0xFFFFFFF0 would give an end of 0 in 32-bit arithmetic and seem to fit. The next case is
// the tight limit: 3 data bytes and the 4 bytes behind them still lie in the file, one more does
// not. The compressed case has the four letters but ends after 8 bytes.
INSTANTIATE_TEST_SUITE_P(
    Entries, OpenDataFileFailureTest,
    ::testing::Values(FailureCase{"not found", {{"main", {1, 2}}}, "OPEN_DATA_FILE,0,mian", 0},
                      FailureCase{"plain of length 0", {{"main", {}}}, "OPEN_DATA_FILE,0,main", 0},
                      FailureCase{"data past the end of the file",
                                  {{"main", {1, 2, 3}}},
                                  "OPEN_DATA_FILE,0,main",
                                  0xFFFFFFF0u},
                      FailureCase{"data one byte past the end of the file",
                                  {{"main", {1, 2, 3}}},
                                  "OPEN_DATA_FILE,0,main",
                                  3 + 4 + 1},
                      FailureCase{"compressed shorter than its header",
                                  {{"main", {'Z', 'I', 'R', 'L', 0, 0, 0, 0}}},
                                  "OPEN_DATA_FILE,0,main",
                                  0}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so the blanks in the
        // description are replaced.
        std::string name = info.param.what;
        for (char& ch : name) {
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

} // namespace
} // namespace qvz::test
