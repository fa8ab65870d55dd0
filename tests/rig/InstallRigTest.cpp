#include "testing/rig/InstallRig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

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

} // namespace
} // namespace qvz
