#pragma once

// Whole installs of a small sample data file on the simulation host, with a hook that may
// change each answer of the instrument on its way back: the shape of every finding of the
// fault simulation, cut down to the fault that shows it.

#include "instrument/RequestKind.h"
#include "instrument/VirtualInstrument.h"
#include "testing/faultsim/Ending.h"
#include "testing/faultsim/InstalledMemory.h"
#include "testing/rig/InstallRig.h"
#include "testing/samples/SampleData.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace qvz::test {

// The answer to the `number`-th request of `kind` (from 1), as one input buffer; the hook may
// change it, replace it, or empty it (nothing comes back).
using AnswerHook =
    std::function<void(RequestKind kind, uint32_t number, std::vector<uint8_t>& buffer)>;

struct RegressionRun {
    std::vector<SimEvent> transcript;
    EndingCheck ending;
    std::string memoryDifference; // after a completion: empty when memory is as expected
};

// `script`, when not empty, replaces the sample's own.
inline RegressionRun RunInstall(const std::string& name, const AnswerHook& hook,
                                const std::string& script = "") {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("qvz-regression-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    SampleOptions options;
    options.entryKiB = 4;
    SampleFile sample = MakeSample("NV1X.qvz", options);
    if (!script.empty()) {
        sample.script = script;
    }
    const std::vector<uint8_t> file = PackSample(sample);
    std::ofstream(dir / sample.fileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));

    VirtualInstrument instrument("NV10");
    instrument.SetExpectedKeyword(sample.keyword);
    std::array<uint32_t, kRequestKindCount> counts{};
    FunctionPeer peer([&](const uint8_t* bytes, size_t n, PeerLink& link) {
        const RequestKind kind = ClassifyRequest(bytes, n);
        const uint32_t number = ++counts[static_cast<size_t>(kind)];
        if (std::optional<InstrumentReply> reply = instrument.Receive(bytes, n)) {
            hook(kind, number, reply->bytes);
            if (!reply->bytes.empty()) {
                link.Reply(reply->delayMs, std::move(reply->bytes));
            }
        }
    });
    InstallRigOptions rigOptions;
    rigOptions.dir = dir;
    rigOptions.thinkMs = 500;
    rigOptions.maxSeconds = 36000;
    rigOptions.peer = &peer;
    std::string error;
    std::unique_ptr<InstallRig> rig = InstallRig::Create(rigOptions, error);
    EXPECT_TRUE(rig) << error;
    if (rig) {
        rig->Run();
    }
    std::filesystem::remove_all(dir);

    RegressionRun run;
    if (!rig) {
        return run;
    }
    run.transcript = rig->Transcript();
    run.ending = CheckEnding(run.transcript);
    if (run.ending.ending == Ending::Completed) {
        run.memoryDifference = CompareInstalledMemory(instrument, sample);
    }
    return run;
}

} // namespace qvz::test
