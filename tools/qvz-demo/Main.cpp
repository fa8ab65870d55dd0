// qvz-demo: one whole install in real time in this terminal, against the virtual instrument
// behind the virtual ports, with a generated sample data file; then whether the completion
// message was shown and whether the instrument's memory holds what the file meant to write.
#include "app/InstallerApp.h"
#include "datafile/ModelTable.h"
#include "host/terminal/HostFiles.h"
#include "testing/rig/InstallRig.h"
#include "testing/rig/MemoryCheck.h"
#include "testing/rig/WorkFolder.h"
#include "testing/samples/SampleData.h"
#include "text/EscapedText.h"
#include "tools/qvz-demo/DemoOptions.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>

namespace {

std::optional<std::string> DataFileFor(const std::string& model) {
    for (const std::string& fileName : qvz::ModelDataFileNames()) {
        const std::vector<std::string> codes = qvz::ModelCodesOf(fileName);
        if (std::find(codes.begin(), codes.end(), model) != codes.end()) {
            return fileName;
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    qvz::DemoOptions options;
    std::string message;
    if (int status = qvz::ParseDemoOptions(argc, argv, options, message); status >= 0) {
        (status == 0 ? std::cout : std::cerr) << message;
        return status;
    }
    std::ostream& out = std::cout;
    qvz::WorkFolder dir(options.dir, "qvz-demo");
    if (dir.Path().empty()) {
        out << "qvz-demo: cannot make a working directory\n";
        return 1;
    }

    std::optional<qvz::SampleFile> sample;
    if (const std::optional<std::string> fileName = DataFileFor(options.model)) {
        qvz::SampleOptions sampleOptions;
        sampleOptions.seed = options.seed;
        sampleOptions.entryKiB = options.entryKiB;
        sample = qvz::MakeSample(*fileName, sampleOptions);
    }

    qvz::InstallRigOptions rigOptions;
    rigOptions.host = qvz::RigHost::Terminal;
    rigOptions.dir = dir.Path();
    rigOptions.sample = sample ? &*sample : nullptr;
    rigOptions.model = options.model;
    rigOptions.faults = options.faults;
    rigOptions.timing.replyDelayMs = options.replyMs;
    rigOptions.timing.wireBytesPerSecond = options.wireRate;
    rigOptions.keyword = sample ? sample->keyword : std::string();
    if (options.wireRate != 0) {
        rigOptions.outByteTimeUs = std::max<uint32_t>(1000000 / options.wireRate, 1);
    }
    rigOptions.languageId = options.languageId;
    // Message boxes are captioned with the program's name, as the installer's are.
    rigOptions.terminal.appName =
        argc > 0 ? std::filesystem::path(argv[0]).stem().string() : std::string("qvz-demo");
    rigOptions.terminal.guardDir = options.guardDir;
    std::string error;
    std::unique_ptr<qvz::InstallRig> rig = qvz::InstallRig::Create(rigOptions, error);
    if (!rig) {
        out << "qvz-demo: " << qvz::EscapeText(error) << "\n";
        return 1;
    }

    if (sample) {
        out << "Data file: " << qvz::EscapeText((dir.Path() / sample->fileName).string()) << " ("
            << rig->DataFileBytes() << " bytes, " << sample->entries.size() << " entries)\n";
    } else {
        out << "No data file serves model " << qvz::EscapeText(options.model)
            << ": the installer will find none.\n";
    }
    out << "Instrument: model " << qvz::EscapeText(options.model) << ", answers after "
        << options.replyMs << " ms"
        << (options.wireRate ? ", wire " + std::to_string(options.wireRate) + " B/s" : "")
        << (options.faults.empty() ? "" : ", faults " + qvz::EscapeText(options.faults)) << "\n\n";
    out.flush();

    const qvz::RigResult result = rig->Run();
    out << "\n";
    if (!result.ranDialog) {
        if (rig->Terminal().GuardProblem().empty()) { // else the host has said why
            out << "Another copy of the installer is running (its guard is "
                << qvz::EscapeText(qvz::InstanceGuards(options.guardDir)
                                       .PathFor(qvz::kInstanceGuardName)
                                       .string())
                << ").\n";
        }
        return result.installerStatus;
    }
    const bool completed = result.outcome == qvz::RigOutcome::Completed;
    out << "Completion message: " << (completed ? "shown" : "not shown") << "\n";

    qvz::VirtualInstrument& instrument = *rig->Instrument();
    const qvz::MemoryComparison memory = qvz::CompareMemory(
        sample ? qvz::ExpectedMemory(*sample)
               : std::map<uint32_t, std::vector<qvz::MemorySegment>>{},
        [&instrument](uint32_t device, uint32_t address, size_t length) {
            if (device > 0xFF) {
                return std::vector<uint8_t>();
            }
            return instrument.Read(static_cast<uint8_t>(device), address, length);
        });
    if (memory.equal) {
        out << "Instrument memory: equal to what the data file meant to write (" << memory.bytes
            << " bytes in " << memory.segments << " segments on " << memory.devices
            << " devices)\n";
    } else {
        out << "Instrument memory: differs from what the data file meant to write, first at "
            << memory.firstDifference << "\n";
    }
    out.flush();
    // The installer's own status, as the Windows program exits with it; 1 when the completion
    // message was shown over memory that is not what the data file meant.
    if (result.installerStatus != 0) {
        return result.installerStatus;
    }
    return memory.equal && sample ? 0 : 1;
}
