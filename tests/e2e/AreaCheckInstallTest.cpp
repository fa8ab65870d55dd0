#include "InstallFixture.h"

#include "protocol/SevenBit.h"

namespace qvz::test {
namespace {

// Two guarded transfers: A (slot 0 bytes 0..FF to 20000) and B (bytes 100..2FF to 30000).
class AreaCheckInstallTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        WriteDataFile({"SET_UPDATE_MODE_ON", "SET_UPDATE_DEVICE,1,MAIN", "OPEN_DATA_FILE,0,main",
                       "IF", "AREA_CHECK,0,0,20000,100", "UPDATE_BLOCK,20000,100,0,0", "ENDIF",
                       "IF", "AREA_CHECK,0,100,30000,200", "UPDATE_BLOCK,30000,200,0,100", "ENDIF",
                       "SET_UPDATE_MODE_OFF"},
                      {{"main", main}});
    }

    std::function<void(VirtualInstrument&)> Holding(bool a, bool b) {
        return [this, a, b](VirtualInstrument& vi) {
            if (a) {
                vi.Poke(1, 0x20000, Slice(main, 0, 0x100));
            }
            if (b) {
                vi.Poke(1, 0x30000, Slice(main, 0x100, 0x200));
            }
        };
    }

    std::vector<uint32_t> HeaderAddresses() const {
        std::vector<uint32_t> out;
        for (const Sent& s : Sends(RequestKind::Header)) {
            out.push_back(s.Hex(7, 8));
        }
        return out;
    }

    const std::vector<uint8_t> main = Pattern(0x400, 5);
};

TEST_F(AreaCheckInstallTest, EqualBytesAlreadyThereSendNothingForTheGuardedLines) {
    ASSERT_EQ(RunInstall("", Holding(true, true)).outcome, RigOutcome::Completed);
    EXPECT_EQ(Instrument().RequestCount(RequestKind::Area), 2u);
    EXPECT_EQ(HeaderAddresses(), std::vector<uint32_t>{});
    EXPECT_EQ(Instrument().RequestCount(RequestKind::Packet), 0u);
}

TEST_F(AreaCheckInstallTest, DifferentBytesRunTheGuardedLines) {
    ASSERT_EQ(RunInstall("", Holding(false, true)).outcome, RigOutcome::Completed);
    EXPECT_EQ(HeaderAddresses(), std::vector<uint32_t>{0x20000});
    EXPECT_EQ(Instrument().Read(1, 0x20000, 0x100), Slice(main, 0, 0x100));
    // The area read asks for the check's length at its address.
    const std::vector<Sent> reads = Sends(RequestKind::Area);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].Hex(7, 4), 0x100u);
    EXPECT_EQ(reads[0].Hex(11, 8), 0x20000u);
}

TEST_F(AreaCheckInstallTest, AnAreaReplyWhoseChecksumFailsCountsAsDifferent) {
    const std::string checksumAt = std::to_string(7 + PackedSize(0x100));
    ASSERT_EQ(RunInstall("area#1:corrupt=" + checksumAt + "^01", Holding(true, true)).outcome,
              RigOutcome::Completed);
    EXPECT_EQ(HeaderAddresses(), std::vector<uint32_t>{0x20000});
}

// 00 in the entry where the instrument is erased (FF), the rest equal: a damaged reply
// complements its first byte to 00 and would pass for equal, skipping the update.
TEST_F(InstallTest, ADamagedAreaReplyThatLooksEqualStillRunsTheGuardedLines) {
    std::vector<uint8_t> main(0x10, 0xFF);
    main[0] = 0x00;
    WriteDataFile({"SET_UPDATE_MODE_ON", "OPEN_DATA_FILE,0,main", "IF", "AREA_CHECK,0,0,20000,10",
                   "UPDATE_BLOCK,20000,10,0,0", "ENDIF", "SET_UPDATE_MODE_OFF"},
                  {{"main", main}});
    const std::string checksumAt = std::to_string(7 + PackedSize(0x10));
    ASSERT_EQ(RunInstall("area#1:corrupt=" + checksumAt + "^01").outcome, RigOutcome::Completed);
    EXPECT_EQ(Instrument().RequestCount(RequestKind::Header), 1u);
    EXPECT_EQ(Instrument().Read(0, 0x20000, main.size()), main);
}

// The first IF stays pending after its ENDIF when the area differed, so the second check
// skips its line even without an IF of its own.
TEST_F(InstallTest, AnIfLeftPendingMakesALaterEqualAreaSkip) {
    const std::vector<uint8_t> main = Pattern(0x400, 6);
    WriteDataFile({"SET_UPDATE_MODE_ON", "OPEN_DATA_FILE,0,main", "IF", "AREA_CHECK,0,0,20000,100",
                   "UPDATE_BLOCK,20000,100,0,0", "ENDIF", "AREA_CHECK,0,100,30000,200",
                   "UPDATE_BLOCK,30000,200,0,100", "ENDIF", "UPDATE_BLOCK,40000,10,0,0",
                   "SET_UPDATE_MODE_OFF"},
                  {{"main", main}});
    ASSERT_EQ(
        RunInstall("",
                   [&](VirtualInstrument& vi) { vi.Poke(0, 0x30000, Slice(main, 0x100, 0x200)); })
            .outcome,
        RigOutcome::Completed);
    std::vector<uint32_t> headers;
    for (const Sent& s : Sends(RequestKind::Header)) {
        headers.push_back(s.Hex(7, 8));
    }
    EXPECT_EQ(headers, (std::vector<uint32_t>{0x20000, 0x40000}));
}

} // namespace
} // namespace qvz::test
