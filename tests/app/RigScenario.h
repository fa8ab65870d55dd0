/*
 * Gives each test its own directory, builds an installer rig from options, runs it and filters
 * what the transcript recorded. Files and options have to be in place before Make or RunRig,
 * because the rig is created from them there. The readers below go through the rig pointer, so
 * they may be called only once a rig exists.
 */
#pragma once

// Whole runs of the installer on the simulation host, read back from the transcript.

#include "host/WindowIds.h"
#include "testing/rig/InstallRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace qvz::test {

inline const std::vector<uint8_t> kModelRequest = {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x00, 0x02, 0xF7};
inline const std::vector<uint8_t> kBaudResetRequest = {0xF0, 0x7D, 0x50, 0x03,
                                                       0x00, 0x05, 0x01, 0xF7};

// F0 and F7 frame a MIDI System Exclusive message, so command, sub and status have to stay below
// 0x80 to be valid data bytes.
inline std::vector<uint8_t> StatusReply(uint8_t command, uint8_t sub, uint8_t status) {
    return {0xF0, 0x7D, 0x50, 0x03, 0x00, command, sub, status, 0xF7};
}

// The size is the head, the name and one closing byte: NV10 gives 7 + 4 + 1 = 12.
inline std::vector<uint8_t> ModelReply(const std::string& name) {
    const uint8_t head[] = {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x00, 0x42};
    std::vector<uint8_t> reply(sizeof head + name.size() + 1);
    std::copy(std::begin(head), std::end(head), reply.begin());
    std::copy(name.begin(), name.end(), reply.begin() + sizeof head);
    reply.back() = 0xF7;
    return reply;
}

// A fresh, empty working directory per test.
class RigScenario : public ::testing::Test {
protected:
    RigScenario() {
        // The process id keeps parallel test processes apart. The name of a parameterised test
        // contains a slash, which makes the path nested, hence create_directories.
        dir = std::filesystem::temp_directory_path() /
              ("qvz-app-" + std::to_string(::getpid()) + "-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        options.dir = dir;
    }
    ~RigScenario() override { std::filesystem::remove_all(dir); }

    InstallRig& Make() {
        std::string error;
        rig = InstallRig::Create(options, error);
        EXPECT_TRUE(rig) << error;
        return *rig;
    }

    // A rig already built by Make is kept, with any peer or scheduled action the test has put on
    // it.
    RigResult RunRig() {
        if (!rig) {
            Make();
        }
        return rig->Run();
    }

    std::vector<SimEvent> Events(SimEventKind kind) const {
        std::vector<SimEvent> out;
        for (const SimEvent& e : rig->Transcript()) {
            if (e.kind == kind) {
                out.push_back(e);
            }
        }
        return out;
    }
    std::vector<SimEvent> Boxes() const { return Events(SimEventKind::Box); }
    std::vector<SimEvent> Sends() const { return Events(SimEventKind::Send); }
    std::vector<std::string> Statuses() const {
        std::vector<std::string> out;
        for (const SimEvent& e : Events(SimEventKind::Status)) {
            out.push_back(e.text);
        }
        return out;
    }
    // Virtual time of the first status line with this text, or -1.
    int64_t StatusTime(const std::string& text) const {
        for (const SimEvent& e : Events(SimEventKind::Status)) {
            if (e.text == text) {
                return static_cast<int64_t>(e.t);
            }
        }
        return -1;
    }
    // Needs a transcript with at least one event.
    const SimEvent& EndEvent() const { return rig->Transcript().back(); }

    std::filesystem::path dir;
    InstallRigOptions options;
    std::unique_ptr<InstallRig> rig;
};

} // namespace qvz::test
