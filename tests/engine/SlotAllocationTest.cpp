// Slot buffers that cannot be had: the nothrow array allocation is replaced for this program so
// that a request of one chosen size fails.
#include "EngineFixture.h"

#include "datafile/ContainerWriter.h"

#include <cstddef>
#include <new>

namespace {
// Zero turns the planned failure off. Another value refuses each nothrow array request of exactly
// that many bytes, whoever makes it.
std::size_t g_failArraySize = 0;
} // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (g_failArraySize != 0 && size == g_failArraySize) {
        return nullptr;
    }
    // The request goes on to the throwing form, whose exception has to be caught here: this
    // function is noexcept, so an exception that got out would end the program.
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace qvz::test {
namespace {

class SlotAllocationTest : public EngineFixture {
protected:
    // The variable outlives the fixture. Left at 12345, it would also refuse the buffer that
    // TheSameEntryLoadsWhenItsBufferIsThere expects to get.
    void TearDown() override { g_failArraySize = 0; }
};

TEST_F(SlotAllocationTest, APlainEntryWhoseBufferFailsGivesTheLoadFailure) {
    Image({{"main", std::vector<uint8_t>(12345, 0x5A)}});
    g_failArraySize = 12345;
    Run("OPEN_DATA_FILE,0,main\r\n");
    EXPECT_EQ(host.BoxTexts(), std::vector<std::string>{"Data file loading operation failed."});
    EXPECT_TRUE(closed);
}

TEST_F(SlotAllocationTest, ACompressedEntryWhoseBufferFailsGivesTheLoadFailure) {
    const std::vector<uint8_t> plain(23456, 0x33);
    Image({{"main", MakeCompressedEntry("main", plain.data(), plain.size())}});
    // The size that fails is that of the expanded data, 23456 bytes, not that of the stored entry.
    g_failArraySize = plain.size();
    Run("OPEN_DATA_FILE,0,main\r\n");
    EXPECT_EQ(host.BoxTexts(), std::vector<std::string>{"Data file loading operation failed."});
    EXPECT_TRUE(closed);
}

TEST_F(SlotAllocationTest, TheSameEntryLoadsWhenItsBufferIsThere) {
    Image({{"main", std::vector<uint8_t>(12345, 0x5A)}});
    Run("OPEN_DATA_FILE,0,main\r\n");
    EXPECT_TRUE(host.Boxes().empty());
    EXPECT_TRUE(scriptEnded);
    EXPECT_EQ(dlg.m_slots[0].size, 12345u);
}

} // namespace
} // namespace qvz::test
