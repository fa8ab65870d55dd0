// Whole installs through drivers with habits: the new Windows MIDI stack's (sends that block
// until gone, in pieces of 2048 bytes; SysEx that waits for a buffer, else is dropped), and
// every other habit at once. The install completes with the memory as the data says, and the
// ports never lost a byte for want of a buffer.
#include "InstallFixture.h"

#include "testing/samples/SampleData.h"

namespace qvz::test {
namespace {

TEST_F(InstallTest, CompletesUnderEachDriversHabits) {
    struct Case {
        const char* name;
        const char* habits;
    };
    const Case cases[] = {
        {"the new Windows MIDI stack",
         "seed=3,reply=4,send=10,send-blocks,send-pieces=2048,sysex-waits,close-keeps-port"},
        {"every other habit at once",
         "seed=4,reply=9,poll=4,cut=1000/8,short=500,sensing=300,empty=200,long-error=200,"
         "threads=3,close-late=300,send=32,stall=200/300"},
    };
    SampleOptions sampleOptions;
    sampleOptions.entryKiB = 12;
    const SampleFile sample = MakeSample("NV3X.qvz", sampleOptions);
    const std::vector<uint8_t> file = PackSample(sample);
    std::ofstream(dir / sample.fileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    model = sample.models.front();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverHabits drawn;
        std::string error;
        ASSERT_TRUE(ParseHabits(c.habits, drawn, error)) << error;
        habits = drawn;
        const RigResult result =
            RunInstall("", [&](VirtualInstrument& vi) { vi.SetExpectedKeyword(sample.keyword); });
        ASSERT_EQ(result.outcome, RigOutcome::Completed);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{kCompletedBox});
        for (const auto& [device, segments] : ExpectedMemory(sample)) {
            for (const MemorySegment& segment : segments) {
                EXPECT_TRUE(Instrument().Read(static_cast<uint8_t>(device), segment.address,
                                              segment.bytes.size()) == segment.bytes)
                    << "device " << device << " at " << std::hex << segment.address;
            }
        }
        const PortCounts counts = rig->Ports().Counts();
        EXPECT_EQ(counts.lostNoBuffer, 0u);
        EXPECT_EQ(counts.closedWithQueuedBuffers, 0u);
        EXPECT_EQ(counts.overwrittenWhileSending, 0u);
        EXPECT_EQ(rig->Ports().GiveBackWaitsExceeded(), 0u);
        if (drawn.sendBlocks) {
            EXPECT_EQ(counts.sendsBlocked, counts.messages) << "every send blocked";
            EXPECT_GT(counts.sentInPieces, 0u) << "the full packets left in two pieces";
        }
        for (const std::string& problem : ReadIntake(rig->Transcript(), rig->Marks()).problems) {
            ADD_FAILURE() << "no pause after a reply: " << problem;
        }
    }
}

} // namespace
} // namespace qvz::test
