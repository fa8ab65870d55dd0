#include "testing/peer/PeerProcess.h"
#include "testing/rig/InstallRig.h"
#include "testing/rig/TranscriptJson.h"
#include "tools/qvz-sim/RunOutcome.h"
#include "tools/qvz-sim/SimCommandLine.h"

#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    qvz::SimCommandLine cmd;
    std::string message;
    if (int status = qvz::ParseSimCommandLine(argc, argv, cmd, message); status >= 0) {
        (status == 0 ? std::cout : std::cerr) << message;
        return status;
    }

    std::ofstream file;
    if (!cmd.transcriptPath.empty()) {
        file.open(cmd.transcriptPath, std::ios::binary | std::ios::trunc);
        if (!file) {
            std::cerr << "qvz-sim: cannot write the transcript to " << cmd.transcriptPath << "\n";
            return 2;
        }
    }
    std::ostream& out = cmd.transcriptPath.empty() ? std::cout : file;

    qvz::EndPeersOnStopSignals();
    // Each event written as soon as it is complete: memory stays bounded by the install's own.
    qvz::RunOutcome outcome;
    cmd.rig.transcriptSink = [&out, &outcome](const qvz::SimEvent& e) {
        out << qvz::TranscriptLine(e) << '\n';
        outcome.See(e);
    };
    std::string error;
    std::unique_ptr<qvz::InstallRig> rig = qvz::InstallRig::Create(cmd.rig, error);
    if (!rig) {
        std::cerr << "qvz-sim: " << error << "\n";
        return 2;
    }
    const qvz::RigResult result = rig->Run();
    out.flush();

    const int status = result.ExitStatus();
    if (!result.error.empty()) {
        std::cerr << "qvz-sim: peer failure: " << result.error << "\n";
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
    return (!out && status != 2) ? 2 : status;
}
