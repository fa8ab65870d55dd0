// qvz-demo: one whole install in real time in this terminal, against the virtual instrument
// behind the virtual ports, of the data file in --dir or of a generated sample; then whether
// the completion message was shown and, for a sample, whether the instrument's memory holds
// what the file meant to write.
#include "app/InstallerApp.h"
#include "datafile/ModelTable.h"
#include "host/terminal/HostFiles.h"
#include "host/terminal/StopSignals.h"
#include "testing/files/WorkFolder.h"
#include "testing/rig/InstallRig.h"
#include "testing/rig/MemoryCheck.h"
#include "testing/samples/SampleData.h"
#include "text/EscapedText.h"
#include "tools/qvz-demo/DemoOptions.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

namespace {

// Goes through the data file names in the order ModelDataFileNames gives them and takes the first
// whose code list holds exactly this model. No match gives nullopt, which main treats as a run
// without a data file, not as a bad option.
std::optional<std::string> DataFileFor(const std::string& model) {
    for (const std::string& fileName : qvz::ModelDataFileNames()) {
        const std::vector<std::string> codes = qvz::ModelCodesOf(fileName);
        if (std::find(codes.begin(), codes.end(), model) != codes.end()) {
            return fileName;
        }
    }
    return std::nullopt;
}

// The data files of `listing` that serve other models than `model`, with the models they
// serve: "NV2X.qvz (NV20 NV21)".
std::string OthersInFolder(const std::vector<std::string>& listing, const std::string& model) {
    std::string others;
    for (const std::string& name : listing) {
        for (const std::string& fileName : qvz::ModelDataFileNames()) {
            if (!qvz::FindModelDataFile(model, {name}) &&
                qvz::FindModelDataFile(qvz::ModelCodesOf(fileName).front(), {name})) {
                std::string codes;
                for (const std::string& code : qvz::ModelCodesOf(fileName)) {
                    codes += (codes.empty() ? "" : " ") + code;
                }
                others += (others.empty() ? "" : ", ") + qvz::EscapeText(name) + " (" + codes + ")";
            }
        }
    }
    return others;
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
    // Taken before the working folder is made, so that a stop at any time still removes it.
    const qvz::StopSignals stops;
    qvz::WorkFolder dir(options.dir, "qvz-demo");
    if (dir.Path().empty()) {
        out << "qvz-demo: cannot make a working directory\n";
        return 1;
    }

    // The folder's own data file for the model, as the installer will find it.
    const std::vector<std::string> listing = options.dir.empty()
                                                 ? std::vector<std::string>{}
                                                 : qvz::ListMatchingFiles(dir.Path(), "*.qvz");
    std::string ownFile;
    qvz::FindModelDataFile(options.model, listing, &ownFile);
    std::optional<qvz::SampleFile> sample;
    const std::optional<std::string> sampleName = DataFileFor(options.model);
    if ((ownFile.empty() || options.force) && sampleName) {
        qvz::SampleOptions sampleOptions;
        sampleOptions.seed = options.seed;
        sampleOptions.entryKiB = options.entryKiB;
        sample = qvz::MakeSample(*sampleName, sampleOptions);
    }
    std::error_code ec;
    const bool replacing =
        sample &&
        std::filesystem::exists(std::filesystem::symlink_status(dir.Path() / sample->fileName, ec));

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
    rigOptions.terminal.stopFd = stops.ReadFd();
    std::string error;
    std::unique_ptr<qvz::InstallRig> rig = qvz::InstallRig::Create(rigOptions, error);
    if (!rig) {
        out << "qvz-demo: " << qvz::EscapeText(error) << "\n";
        return 1;
    }

    if (sample) {
        out << "Data file: " << qvz::EscapeText((dir.Path() / sample->fileName).string())
            << " (a sample, " << rig->DataFileBytes() << " bytes, " << sample->entries.size()
            << " entries" << (replacing ? "; it replaced the file that was there" : "") << ")\n";
    } else if (!ownFile.empty()) {
        out << "Data file: " << qvz::EscapeText((dir.Path() / ownFile).string()) << " ("
            << std::filesystem::file_size(dir.Path() / ownFile, ec)
            << " bytes, the folder's own; --force writes the sample over it)\n";
    } else {
        out << "No data file serves model " << qvz::EscapeText(options.model)
            << ": the installer will find none.\n";
    }
    if (sample || ownFile.empty()) {
        if (const std::string others = OthersInFolder(listing, options.model); !others.empty()) {
            out << "The folder's data files for other models: " << others << "\n";
        }
    }
    out << "Instrument: model " << qvz::EscapeText(options.model) << ", answers after "
        << options.replyMs << " ms"
        << (options.wireRate ? ", wire " + std::to_string(options.wireRate) + " B/s" : "")
        << (options.faults.empty() ? "" : ", faults " + qvz::EscapeText(options.faults)) << "\n\n";
    out.flush();

    const qvz::RigResult result = rig->Run();
    out << "\n";
    if (const int signal = stops.Received(); signal != 0) {
        out << "qvz-demo: stopped by SIG" << sigabbrev_np(signal) << "\n";
        out.flush();
        return 128 + signal; // as the signal would have ended it, the folder removed first
    }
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
    if (!sample) {
        // What the folder's own file meant to write is known to no one here.
        out << "Instrument memory: " << instrument.RequestCount(qvz::RequestKind::Write)
            << " blocks written (not compared: the data file is not a sample)\n";
        out.flush();
        return result.installerStatus;
    }
    const qvz::MemoryComparison memory = qvz::CompareInstrumentMemory(*sample, instrument);
    out << qvz::MemoryLine(memory) << "\n";
    out.flush();
    // The installer's own status, as the Windows program exits with it; 1 when the completion
    // message was shown over memory that is not what the data file meant.
    if (result.installerStatus != 0) {
        return result.installerStatus;
    }
    return memory.equal ? 0 : 1;
}
