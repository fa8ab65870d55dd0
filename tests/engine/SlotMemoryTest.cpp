// What the slots of one run may hold: an entry opened into several slots is held once, and
// past the bound the run ends with "Memory is insufficient." before the buffer is asked for.
#include "EngineFixture.h"

#include "datafile/ContainerWriter.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace qvz::test {
namespace {

std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 6));
    }
    return out;
}

std::string OpenLines(int firstSlot, int lastSlot, const std::string& entry) {
    std::string lines;
    for (int slot = firstSlot; slot <= lastSlot; ++slot) {
        char line[64];
        std::snprintf(line, sizeof line, "OPEN_DATA_FILE,%X,%s\r\n", slot, entry.c_str());
        lines += line;
    }
    return lines;
}

class SlotMemoryTest : public EngineFixture {
protected:
    void ExpectNoMemoryEnding() {
        EXPECT_EQ(host.BoxTexts(), std::vector<std::string>{"Memory is insufficient."});
        ASSERT_FALSE(host.Statuses().empty());
        EXPECT_EQ(host.Statuses().back(), "");
        EXPECT_TRUE(closed);
        EXPECT_EQ(dlg.m_keyword, ""); // the line after it never ran
    }

    const std::vector<uint8_t> plain = Bytes(5000, 3);
};

TEST_F(SlotMemoryTest, AnEntryOpenedIntoEverySlotIsHeldOnce) {
    Image({{"Big", MakeCompressedEntry("big", plain.data(), plain.size())},
           {"other", Bytes(100, 9)}});
    dlg.m_slotMemoryLimitBytes = plain.size() + 100; // room for each entry once, no more
    Run(OpenLines(0, 24, "big") + OpenLines(25, 48, "\"BIG\"") +
        "OPEN_DATA_FILE,31,other\r\nKEYWORD,k\r\n");
    EXPECT_TRUE(host.Boxes().empty());
    EXPECT_EQ(dlg.m_keyword, "k");
    for (int slot = 0; slot < 49; ++slot) {
        SCOPED_TRACE(slot);
        const DataSlot& s = dlg.m_slots[slot];
        EXPECT_EQ(s.data, dlg.m_slots[0].data);
        ASSERT_EQ(s.size, plain.size());
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), s.data.get()));
    }
    EXPECT_NE(dlg.m_slots[49].data, dlg.m_slots[0].data);
}

struct BoundCase {
    const char* what;
    std::vector<size_t> plainSizes; // entries e0, e1, ... opened into slots 0, 1, ...
    uint64_t limitBytes;
    bool refused;
};

class SlotBoundTest : public SlotMemoryTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(SlotBoundTest, EndsWithMemoryIsInsufficientPastTheBound) {
    const BoundCase& c = GetParam();
    std::vector<StoredEntry> entries;
    std::string script;
    for (size_t i = 0; i < c.plainSizes.size(); ++i) {
        const std::string name = "e" + std::to_string(i);
        entries.push_back({name, Bytes(c.plainSizes[i], static_cast<uint8_t>(i))});
        script += OpenLines(static_cast<int>(i), static_cast<int>(i), name);
    }
    Image(entries);
    dlg.m_slotMemoryLimitBytes = c.limitBytes;
    Run(script + "KEYWORD,k\r\n");
    if (!c.refused) {
        EXPECT_TRUE(host.Boxes().empty());
        EXPECT_EQ(dlg.m_keyword, "k");
        return;
    }
    ExpectNoMemoryEnding();
    EXPECT_FALSE(dlg.m_slots[c.plainSizes.size() - 1].data); // never asked for
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlotBoundTest,
    ::testing::Values(BoundCase{"one entry at the bound", {1000}, 1000, false},
                      BoundCase{"one entry past it", {1001}, 1000, true},
                      BoundCase{"three entries at the bound", {400, 300, 300}, 1000, false},
                      BoundCase{"the third passes it", {400, 300, 301}, 1000, true}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

// The real bound: a stream of 30 MiB that expands to 1 byte past 256 MiB, every group eight
// references of 18 bytes. Refused from its measured size, without its buffer.
TEST_F(SlotMemoryTest, AnEntryExpandingPastTheRealBoundIsRefusedUnexpanded) {
    ASSERT_EQ(dlg.m_slotMemoryLimitBytes, kSlotMemoryLimitBytes);
    const uint64_t outBytes = kSlotMemoryLimitBytes + 1;
    std::vector<uint8_t> entry = MakeCompressedEntry("huge", nullptr, 0);
    const uint64_t groups = outBytes / 144;
    for (uint64_t g = 0; g < groups; ++g) {
        entry.push_back(0x00);
        for (int k = 0; k < 8; ++k) {
            entry.push_back(0x00);
            entry.push_back(0x0F);
        }
    }
    // The rest as literals: a flag byte of ones, then up to eight bytes each.
    for (uint64_t left = outBytes - groups * 144; left > 0;) {
        const uint64_t n = std::min<uint64_t>(left, 8);
        entry.push_back(0xFF);
        entry.insert(entry.end(), static_cast<size_t>(n), 0x5A);
        left -= n;
    }
    Image({{"huge", entry}});
    Run("OPEN_DATA_FILE,0,huge\r\nKEYWORD,k\r\n");
    ExpectNoMemoryEnding();
    EXPECT_EQ(dlg.m_slots[0].size, outBytes);
    EXPECT_FALSE(dlg.m_slots[0].data);
}

} // namespace
} // namespace qvz::test
