#include "host/WindowIds.h"
#include "host/sim/SimHost.h"
#include "testing/doubles/LoggingDialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace qvz {
namespace {

// Posting from a driver thread while the loop takes messages loses none and keeps each
// thread's order.
TEST(SimHostThreads, PostFromAnotherThreadWhileTheLoopRuns) {
    SimHostConfig config;
    config.idleSeconds = 0;
    config.maxSeconds = 0;
    SimHost host(config);
    LoggingDialog dlg(host, [&host] { return host.Now(); });
    constexpr uint32_t kCount = 2000;
    std::thread driver;
    std::vector<uint32_t> seen;
    dlg.onInit = [&] {
        driver = std::thread([&] {
            for (uint32_t i = 0; i < kCount; ++i) {
                host.PostToMain(kMsgCommand, 1000 + i, 0);
            }
        });
        host.PostToMain(kMsgCommand, 100, 0);
    };
    // Keeps the loop busy (and the queue in use) until the driver's posts have all come, or
    // for a bounded time when some are lost.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    dlg.onCommand[100] = [&] {
        if (seen.size() < kCount && std::chrono::steady_clock::now() < giveUp) {
            host.PostToMain(kMsgCommand, 100, 0);
        } else {
            driver.join();
            host.PostToMain(kMsgClose, 0, 0);
        }
    };
    for (uint32_t i = 0; i < kCount; ++i) {
        dlg.onCommand[1000 + i] = [&seen, i] { seen.push_back(i); };
    }
    host.RunModal(dlg);
    if (driver.joinable()) {
        driver.join();
    }
    ASSERT_EQ(seen.size(), kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(seen[i], i);
    }
}

} // namespace
} // namespace qvz
