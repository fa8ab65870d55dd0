#include "testing/rig/InstallRig.h"
#include "testing/rig/TranscriptJson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace qvz {
namespace {

// A second copy started on the same machine while the first still runs shows nothing.
TEST(InstallRig, SecondCopyOnOneMachineEndsAtOnceAndSilently) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("qvz-rig-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    InstallRigOptions options;
    options.dir = dir;
    options.machine = std::make_shared<SimMachine>();
    std::string error;
    auto first = InstallRig::Create(options, error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(first->Run().ExitStatus(), 1); // no data file
    EXPECT_GT(first->Transcript().size(), 5u);

    auto second = InstallRig::Create(options, error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(second->Run().ExitStatus(), 1);
    ASSERT_EQ(second->Transcript().size(), 1u);
    EXPECT_EQ(second->Transcript()[0].kind, SimEventKind::End);
    EXPECT_EQ(second->Transcript()[0].t, 0u);
    EXPECT_EQ(second->Instrument()->RequestCount(RequestKind::Model), 0u);

    first.reset(); // its process ends, and with it the guard
    auto third = InstallRig::Create(options, error);
    ASSERT_TRUE(third) << error;
    third->Run();
    EXPECT_GT(third->Transcript().size(), 5u);
    std::filesystem::remove_all(dir);
}

// Handed to a sink as the run goes, the transcript is the one the host would have kept: the
// same events in the same order, each box with its answer and each close attempt with its
// outcome, though later events were recorded while they were still open.
TEST(InstallRig, AStreamedTranscriptIsTheKeptOne) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("qvz-rig-stream-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    SampleOptions sampleOptions;
    sampleOptions.entryKiB = 8;
    const SampleFile sample = MakeSample("NV1X.qvz", sampleOptions);
    InstallRigOptions options;
    options.dir = dir;
    options.sample = &sample;
    options.keyword = sample.keyword;
    options.closeAtMs = {7000}; // during the transfer: refused

    const auto run = [&](bool streamed, std::vector<std::string>& lines) {
        InstallRigOptions o = options;
        if (streamed) {
            o.transcriptSink = [&lines](const SimEvent& e) { lines.push_back(TranscriptLine(e)); };
        }
        std::string error;
        auto rig = InstallRig::Create(o, error);
        EXPECT_TRUE(rig) << error;
        if (!rig) {
            return RigOutcome::Ended;
        }
        const RigOutcome outcome = rig->Run().outcome;
        if (streamed) {
            EXPECT_TRUE(rig->Transcript().empty());
            EXPECT_TRUE(rig->Marks().empty());
        } else {
            for (const SimEvent& e : rig->Transcript()) {
                lines.push_back(TranscriptLine(e));
            }
        }
        return outcome;
    };
    std::vector<std::string> kept;
    std::vector<std::string> streamed;
    EXPECT_EQ(run(false, kept), RigOutcome::Completed);
    EXPECT_EQ(run(true, streamed), RigOutcome::Completed);
    EXPECT_GT(kept.size(), 100u);
    EXPECT_EQ(streamed, kept);
    EXPECT_EQ(std::count_if(kept.begin(), kept.end(),
                            [](const std::string& l) {
                                return l.find("\"close_attempt\",\"taken\":false") !=
                                       std::string::npos;
                            }),
              1);
    // A box answered after later events: the completion box, with the reply to the Baud rate
    // reset that came while it was open.
    const auto completion = std::find_if(kept.begin(), kept.end(), [](const std::string& l) {
        return l.find("Installation is completed.") != std::string::npos;
    });
    ASSERT_NE(completion, kept.end());
    EXPECT_NE(completion->find("\"answer\":\"ok\""), std::string::npos) << *completion;
    EXPECT_NE(std::find_if(completion + 1, kept.end(),
                           [](const std::string& l) {
                               return l.find("\"event\":\"receive\"") != std::string::npos;
                           }),
              kept.end());
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace qvz
