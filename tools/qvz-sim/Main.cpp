#include "testing/files/ReplaceFile.h"
#include "testing/peer/Descendants.h"
#include "testing/peer/LineProcess.h"
#include "testing/rig/InstallRig.h"
#include "testing/rig/TranscriptJson.h"
#include "text/EscapedText.h"
#include "tools/qvz-sim/RunOutcome.h"
#include "tools/qvz-sim/SimCommandLine.h"

#include <iostream>
#include <optional>
#include <string>

int main(int argc, char** argv) {
    qvz::SimCommandLine cmd;
    std::string message;
    if (int status = qvz::ParseSimCommandLine(argc, argv, cmd, message); status >= 0) {
        (status == 0 ? std::cout : std::cerr) << message;
        return status;
    }

    // Whatever a peer starts stays within reach, even when it leaves the peer's process group,
    // and ends with the run or with this process.
    qvz::BecomeChildSubreaper();
    qvz::EndPeersOnStopSignals();
    // A transcript file is written by way of a new one, never through what stands there, and
    // each event as soon as it is complete: memory stays bounded by the install's own.
    std::optional<qvz::ReplacingFile> file;
    if (!cmd.transcriptPath.empty()) {
        file.emplace(cmd.transcriptPath);
        if (!file->Open()) {
            std::cerr << "qvz-sim: the transcript: " << qvz::EscapeText(file->Error()) << "\n";
            return 2;
        }
    }
    qvz::RunOutcome outcome;
    cmd.rig.transcriptSink = [&file, &outcome](const qvz::SimEvent& e) {
        const std::string line = qvz::TranscriptLine(e) + '\n';
        if (file) {
            file->Write(line);
        } else {
            std::cout << line;
        }
        outcome.See(e);
    };
    std::string error;
    std::unique_ptr<qvz::InstallRig> rig = qvz::InstallRig::Create(cmd.rig, error);
    if (!rig) {
        std::cerr << "qvz-sim: " << qvz::EscapeText(error) << "\n";
        return 2;
    }
    const qvz::RigResult result = rig->Run();
    qvz::EndDescendants(5000);
    bool written = true;
    if (file) {
        written = file->Commit();
        if (!written) {
            std::cerr << "qvz-sim: the transcript: " << qvz::EscapeText(file->Error()) << "\n";
        }
    } else {
        std::cout.flush();
        written = static_cast<bool>(std::cout);
    }

    const int status = result.ExitStatus();
    if (!result.logProblem.empty()) {
        std::cerr << "qvz-sim: the install log " << qvz::EscapeText(cmd.rig.logPath.string()) << " "
                  << qvz::EscapeText(result.logProblem) << ": nothing was logged\n";
    }
    if (!result.error.empty()) {
        std::cerr << "qvz-sim: peer failure: " << qvz::EscapeText(result.error) << "\n";
    }
    if (result.realTimeLimit) {
        std::cerr << "qvz-sim: the run passed its real-time limit of " << cmd.rig.maxRealSeconds
                  << " s\n";
    }
    if (result.outcome != qvz::RigOutcome::PeerFailed) {
        std::cerr << "qvz-sim: " << outcome.Line(result.outcome == qvz::RigOutcome::Completed)
                  << "\n";
    }
    // Every run names its options, so that any run, failed or not, can be repeated.
    std::cerr << "qvz-sim: exit " << status
              << "; the same run again: " << qvz::ReproduceCommand(cmd) << "\n";
    return (!written && status != 2) ? 2 : status;
}
