#include "testing/rig/OpenedInstaller.h"

#include "instrument/VirtualInstrument.h"
#include "testing/peer/FaultPlan.h"
#include "testing/peer/InstrumentPeer.h"
#include "testing/rig/InstallRig.h"
#include "testing/rig/TranscriptJson.h"
#include "testing/samples/SampleData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qvz {
namespace {

std::shared_ptr<const SimFiles> Folder(const SampleFile& sample) {
    auto files = std::make_shared<SimFiles>();
    (*files)[sample.fileName] = PackSample(sample);
    return files;
}

// The transcript from the run's start (Close disabled at EV_START) on, each event's time
// counted from there: what the run did, wherever it began. The end's time is left out: the
// whole program closes its ports before it ends, the opened window keeps them for the next run.
std::vector<std::string> FromTheStart(const std::vector<SimEvent>& events) {
    std::vector<std::string> lines;
    uint64_t startMs = 0;
    bool started = false;
    for (const SimEvent& e : events) {
        if (!started && e.kind == SimEventKind::CloseButton && !e.enabled) {
            started = true;
            startMs = e.t;
        }
        if (started) {
            SimEvent shifted = e;
            shifted.t = e.kind == SimEventKind::End ? 0 : e.t - startMs;
            lines.push_back(TranscriptLine(shifted));
        }
    }
    return lines;
}

// The device side of a run: the sample's instrument, with a fault plan.
struct Instrument {
    Instrument(const SampleFile& sample, const std::string& faults) : device("NV10") {
        device.SetExpectedKeyword(sample.keyword);
        FaultPlan plan;
        std::string error;
        EXPECT_TRUE(faults.empty() || ParseFaultPlan(faults, plan, error)) << error;
        peer = std::make_unique<InstrumentPeer>(device, plan);
    }
    VirtualInstrument device;
    std::unique_ptr<InstrumentPeer> peer;
};

std::vector<std::string> WholeProgram(const SampleFile& sample, const std::string& faults) {
    Instrument instrument(sample, faults);
    InstallRigOptions options;
    options.files = Folder(sample);
    options.peer = instrument.peer.get();
    options.thinkMs = 10;
    options.idleSeconds = 30;
    options.maxSeconds = 36000;
    std::string error;
    std::unique_ptr<InstallRig> rig = InstallRig::Create(options, error);
    EXPECT_TRUE(rig) << error;
    rig->Run();
    return FromTheStart(rig->Transcript());
}

std::vector<std::string> Opened(OpenedInstaller& opened, const SampleFile& sample,
                                const std::string& faults) {
    Instrument instrument(sample, faults);
    OpenedRunOptions options;
    options.files = Folder(sample);
    options.peer = instrument.peer.get();
    return FromTheStart(opened.Run(options)->Events());
}

// Each fault and what its run must show: completion; a packet reply lost (the time-out); a
// failure status; the ports gone and back during the Update mode on request (a reconnect, the
// ports opened anew, completion); the ports gone for good (the time-out, the ports opened anew
// for the next run).
struct FaultRun {
    const char* faults;
    const char* shows;
};
const FaultRun kRuns[] = {
    {"", "Installation is completed."},
    {"packet#2:drop", "Time Out."},
    {"device#1:status=02", "Pleas Close This Application."},
    {"mode-on#1:unplug=10,mode-on#1:replug=3000", "device_change"},
    {"header#1:unplug=5", "device_change"},
};

bool Shows(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    });
}

// The first line where the two differ, with its number; empty when they are equal.
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string left = i < a.size() ? a[i] : "(none)";
        const std::string right = i < b.size() ? b[i] : "(none)";
        if (left != right) {
            return std::to_string(i) + ": " + left + " | " + right;
        }
    }
    return {};
}

TEST(OpenedInstaller, ARunIsTheWholeProgramsRunPastItsOpening) {
    SampleOptions sampleOptions;
    sampleOptions.entryKiB = 4;
    const SampleFile sample = MakeSample("NV1X.qvz", sampleOptions);
    OpenedInstaller opened;
    for (const FaultRun& c : kRuns) {
        SCOPED_TRACE(c.faults);
        const std::vector<std::string> whole = WholeProgram(sample, c.faults);
        EXPECT_TRUE(Shows(whole, c.shows));
        EXPECT_EQ(FirstDifference(Opened(opened, sample, c.faults), whole), "");
    }
    // After every kind of ending, the next run starts as the first did.
    EXPECT_EQ(FirstDifference(Opened(opened, sample, ""), WholeProgram(sample, "")), "");
    // A run whose window closed with an answer still on its way: the next run, on a clock of
    // its own, never meets it (here it would come 20 s into a run that lasts two minutes).
    Opened(opened, sample, "device#1:status=02,device#1:duplicate=20000");
    EXPECT_EQ(FirstDifference(Opened(opened, sample, "packet#2:drop"),
                              WholeProgram(sample, "packet#2:drop")),
              "");
}

} // namespace
} // namespace qvz
