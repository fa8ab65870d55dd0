#include "testing/files/ReplaceFile.h"
#include "testing/peer/Descendants.h"
#include "testing/peer/PeerProcess.h"
#include "testing/rig/InstallRig.h"
#include "testing/rig/TranscriptJson.h"
#include "text/EscapedText.h"
#include "tools/qvz-sim/SimCommandLine.h"

#include <iostream>
#include <sstream>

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
    std::string error;
    std::unique_ptr<qvz::InstallRig> rig = qvz::InstallRig::Create(cmd.rig, error);
    if (!rig) {
        std::cerr << "qvz-sim: " << qvz::EscapeText(error) << "\n";
        return 2;
    }
    const qvz::RigResult result = rig->Run();
    qvz::EndDescendants(5000);
    // A transcript file is written by way of a new one, never through what stands there.
    bool written = true;
    if (cmd.transcriptPath.empty()) {
        qvz::WriteTranscript(std::cout, rig->Transcript());
        std::cout.flush();
        written = static_cast<bool>(std::cout);
    } else {
        std::ostringstream transcript;
        qvz::WriteTranscript(transcript, rig->Transcript());
        if (!qvz::ReplaceFile(cmd.transcriptPath, transcript.str(), error)) {
            std::cerr << "qvz-sim: the transcript: " << qvz::EscapeText(error) << "\n";
            written = false;
        }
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
    // Every run names its options, so that any run, failed or not, can be repeated.
    std::cerr << "qvz-sim: exit " << status
              << "; the same run again: " << qvz::ReproduceCommand(cmd) << "\n";
    return (!written && status != 2) ? 2 : status;
}
