/*
 * Installs every sample data file listed at the end, one test per file, and checks that the
 * instrument's memory holds the expected bytes and no stray writes on those devices. The test
 * packs the sample into dir and creates the rig itself, because RunInstall is fixed to model NV10.
 * It stores the rig in the fixture's member, which BoxTexts, Instrument and the pause check in
 * TearDown all read.
 */
#include "InstallFixture.h"

#include "testing/samples/SampleData.h"

namespace qvz::test {
namespace {

class SampleInstallTest : public InstallTest, public ::testing::WithParamInterface<std::string> {};

// Each sample data file, installed for the first model that uses it: the completion box, the
// sample's keyword on the wire, and every device's memory as the sample expects it.
TEST_P(SampleInstallTest, CompletesWithMemoryAsExpected) {
    SampleOptions options;
    options.entryKiB = 24;
    const SampleFile sample = MakeSample(GetParam(), options);
    const std::vector<uint8_t> file = PackSample(sample);
    // The temporary stream closes with this statement, so the file is complete before the rig
    // runs.
    std::ofstream(dir / sample.fileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));

    InstallRigOptions rigOptions;
    rigOptions.dir = dir;
    rigOptions.model = sample.models.front();
    std::string error;
    rig = InstallRig::Create(rigOptions, error);
    ASSERT_TRUE(rig) << error;
    // Has to come before Run, which carries out the whole install.
    rig->Instrument()->SetExpectedKeyword(sample.keyword);
    ASSERT_EQ(rig->Run().outcome, RigOutcome::Completed);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kCompletedBox});
    ExpectBarsReset(LastBox()->t);

    for (const auto& [device, segments] : ExpectedMemory(sample)) {
        std::vector<ByteRange> ranges;
        for (const MemorySegment& segment : segments) {
            // Compared inside EXPECT_TRUE so that a failure prints the device and address instead
            // of two long byte vectors.
            EXPECT_TRUE(Instrument().Read(static_cast<uint8_t>(device), segment.address,
                                          segment.bytes.size()) == segment.bytes)
                << "device " << device << " at " << std::hex << segment.address;
            ranges.push_back({segment.address, segment.address + segment.bytes.size()});
        }
        // Nothing written beyond what the sample expects (touching segments merge).
        std::vector<ByteRange> merged;
        // Joins a range only to the one just before it: 0-100 and 100-180 become 0-180, while
        // 200-280 stays separate. This relies on the segments coming in ascending address order.
        for (const ByteRange& r : ranges) {
            if (!merged.empty() && merged.back().end == r.begin) {
                merged.back().end = r.end;
            } else {
                merged.push_back(r);
            }
        }
        EXPECT_EQ(Instrument().WrittenRanges(static_cast<uint8_t>(device)), merged)
            << "device " << device;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SampleInstallTest,
                         ::testing::Values("NV1X.qvz", "NV2X.qvz", "NV3X.qvz", "NV4X.qvz",
                                           "NV5X.qvz", "NV60.qvz", "NV70.qvz", "NV80.qvz",
                                           "NV90.qvz"),
                         [](const auto& info) {
                             // Test names may not contain a dot, so "NV1X.qvz" becomes "NV1X"; the
                             // part before the dot must stay unique.
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

} // namespace
} // namespace qvz::test
