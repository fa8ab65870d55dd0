// qvz-pty-instrument: the virtual instrument behind a pseudo-terminal, so that qvz-install
// can be run, and tested, over a real port without hardware.
#include "datafile/ModelTable.h"
#include "host/terminal/HostFiles.h"
#include "host/terminal/StopSignals.h"
#include "instrument/VirtualInstrument.h"
#include "testing/files/ReplaceFile.h"
#include "testing/peer/FaultPlan.h"
#include "testing/peer/InstrumentPeer.h"
#include "testing/pty/PtyDevice.h"
#include "testing/pty/PtyPair.h"
#include "testing/rig/MemoryCheck.h"
#include "testing/samples/SampleData.h"
#include "text/EscapedText.h"
#include "text/HexNumbers.h"
#include "tools/qvz-pty-instrument/PtyInstrumentOptions.h"

#include <filesystem>
#include <iostream>
#include <optional>

namespace {} // namespace

// Sets up the sample file, the pseudo-terminal and the request file before it prints the command
// to run, so that a failure in any of them ends with 2 first. device.Run then serves the port, and
// the totals and the memory comparison follow once it returns. Whether sample is set, which means
// that this run made the data file, decides the keyword, the wording of the report and the exit
// status.
int main(int argc, char** argv) {
    qvz::PtyInstrumentOptions options;
    std::string message;
    if (int status = qvz::ParsePtyInstrumentOptions(argc, argv, options, message); status >= 0) {
        (status == 0 ? std::cout : std::cerr) << message;
        return status;
    }
    const qvz::StopSignals stops;
    std::string error;

    // The model's sample, unless the folder holds its data file already.
    std::optional<qvz::SampleFile> sample;
    std::string dataFile;
    if (!options.dir.empty()) {
        std::filesystem::create_directories(options.dir);
        // The answer is read from dataFile, not from the return value: while it is empty, the
        // folder counts as having no file for this model.
        qvz::FindModelDataFile(options.model, qvz::ListMatchingFiles(options.dir, "*.qvz"),
                               &dataFile);
        const std::string fileName = qvz::ModelDataFileName(options.model);
        // A file already there is kept unless --force is given, and a model with an empty file
        // name gets no sample at all.
        if ((dataFile.empty() || options.force) && !fileName.empty()) {
            qvz::SampleOptions sampleOptions;
            sampleOptions.seed = options.seed;
            sampleOptions.entryKiB = options.entryKiB;
            sample = qvz::MakeSample(fileName, sampleOptions);
            const std::vector<uint8_t> bytes = qvz::PackSample(*sample);
            // The view only borrows the packed bytes, so the vector has to stay alive until the
            // call returns.
            if (!qvz::ReplaceFile(
                    options.dir / fileName,
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                    error)) {
                std::cerr << "qvz-pty-instrument: " << qvz::EscapeText(error) << "\n";
                return 2;
            }
            // Taken over only once the file is in place; the report further down prints this name.
            dataFile = fileName;
        }
    }

    qvz::VirtualInstrument instrument(options.model);
    qvz::InstrumentTiming timing;
    timing.replyDelayMs = options.replyMs;
    instrument.SetTiming(timing);
    // The keyword comes from the sample made here, so with the folder's own file none is set.
    if (sample) {
        instrument.SetExpectedKeyword(sample->keyword);
    }
    qvz::FaultPlan plan;
    qvz::ParseFaultPlan(options.faults, plan, error); // checked with the options
    qvz::InstrumentPeer peer(instrument, plan);

    const std::unique_ptr<qvz::PtyPair> pty = qvz::PtyPair::Open(error);
    if (!pty) {
        std::cerr << "qvz-pty-instrument: " << qvz::EscapeText(error) << "\n";
        return 2;
    }
    // Declared before device, whose observer refers to it: locals are destroyed in reverse order,
    // so it outlives the device.
    std::optional<qvz::ReplacingFile> requests;
    if (!options.requests.empty()) {
        requests.emplace(options.requests);
        if (!requests->Open()) {
            std::cerr << "qvz-pty-instrument: " << qvz::EscapeText(requests->Error()) << "\n";
            return 2;
        }
    }
    qvz::PtyDevice device(*pty, peer);
    device.SetMessageObserver([&requests](const uint8_t* bytes, size_t length) {
        // Without --requests the optional stays empty and messages are not recorded.
        if (requests) {
            requests->Write(qvz::HexBytes(bytes, length) + "\n");
        }
    });
    device.SetNoteFunction(
        [](const std::string& line) { std::cerr << "qvz-pty-instrument: " << line << std::endl; });

    std::cout << "Instrument " << qvz::EscapeText(options.model) << " on " << pty->Path()
              << ", answering after " << options.replyMs << " ms"
              << (options.faults.empty() ? "" : ", faults " + qvz::EscapeText(options.faults))
              << "\n";
    // An empty folder is printed as a dot, so that --dir in the command below always has a value.
    const std::string dirWord = qvz::ShellWord(options.dir.empty() ? "." : options.dir.string());
    if (!dataFile.empty()) {
        std::cout << "Data file: " << qvz::EscapeText((options.dir / dataFile).string())
                  << (sample ? " (a sample)" : " (the folder's own; not compared)") << "\n";
    }
    std::cout << "Run: qvz-install --dir " << dirWord << " --in " << pty->Path() << " --out "
              << pty->Path() << "\nCtrl-C ends the instrument.\n";
    // device.Run comes next and holds this thread, so a program reading the output through a pipe
    // could otherwise wait for a path still in the buffer.
    std::cout.flush();

    device.Run(stops.ReadFd());

    // Committed after Run has returned, so that the file takes in the messages of the whole run.
    if (requests && !requests->Commit()) {
        std::cerr << "qvz-pty-instrument: " << qvz::EscapeText(requests->Error()) << "\n";
    }
    std::cout << "\nRequests received: " << device.Messages() << " ("
              << instrument.RequestCount(qvz::RequestKind::Write) << " blocks written)\n";
    // Without a sample there is no known content to compare with, so the run ends with 0 whatever
    // the memory holds.
    if (!sample) {
        return 0;
    }
    const qvz::MemoryComparison memory = qvz::CompareInstrumentMemory(*sample, instrument);
    std::cout << qvz::MemoryLine(memory) << "\n";
    return memory.equal ? 0 : 1;
}
