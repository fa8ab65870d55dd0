// qvz-install: the installer on Linux with a real instrument, in this terminal, over the
// system's rawmidi ports; the same window, notices, install and exit statuses as the Windows
// program.
#include "app/InstallerApp.h"
#include "host/WindowIds.h"
#include "host/terminal/HostFiles.h"
#include "host/terminal/StopSignals.h"
#include "host/terminal/TerminalHost.h"
#include "midi/InstrumentPortNames.h"
#include "midi/rawmidi/AlsaPorts.h"
#include "midi/rawmidi/InstrumentPorts.h"
#include "midi/rawmidi/RawMidi.h"
#include "text/EscapedText.h"
#include "tools/CommandLine.h"
#include "tools/qvz-install/InstallOptions.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace {

// "MIDI in:  hw:1,0,0 in out "NORVAK USB MIDI 1" (card 1 "NORVAK USB")", or what the installer
// will look for when nothing was chosen.
std::string PortLine(const char* direction, const std::optional<qvz::RawPortPick>& pick,
                     const std::vector<qvz::RawPortInfo>& ports, const std::string& ownName) {
    std::string line = std::string("MIDI ") + direction + ": ";
    if (!pick) {
        return line + "none chosen; the installer looks for \"" + ownName +
               "\" (qvz-install --list-ports lists the ports)";
    }
    const auto listed = std::find_if(ports.begin(), ports.end(),
                                     [&](const qvz::RawPortInfo& p) { return p.id == pick->id; });
    if (listed != ports.end()) {
        return line + qvz::DescribePort(*listed);
    }
    return line + qvz::EscapeText(pick->id) +
           (pick->id.find('/') != std::string::npos ? "" : " (not present now)");
}

} // namespace

int main(int argc, char** argv) {
    qvz::InstallOptions options;
    std::string message;
    if (int status = qvz::ParseInstallOptions(argc, argv, options, message); status >= 0) {
        (status == 0 ? std::cout : std::cerr) << message;
        return status;
    }
    const std::unique_ptr<qvz::IRawPortSystem> system = qvz::MakeAlsaPortSystem();
    const qvz::InstrumentNames names{qvz::kInPortName, qvz::kOutPortName};
    std::string problem;
    const std::vector<qvz::RawPortInfo> ports = system->ListPorts(problem);
    if (options.listPorts) {
        std::cout << qvz::PortListText(ports, names, problem);
        return 0;
    }
    const qvz::PortChoice choice = qvz::ChoosePorts(ports, options.in, options.out, names);
    if (!choice.refusal.empty()) {
        std::cerr << qvz::UsageLine("qvz-install", choice.refusal);
        return qvz::kExitUsage;
    }
    std::cout << PortLine("in", choice.in, ports, names.in) << "\n"
              << PortLine("out", choice.out, ports, names.out) << "\n"
              << "Data files: " << qvz::EscapeText(std::filesystem::absolute(options.dir).string())
              << "\n\n";
    std::cout.flush();

    const qvz::StopSignals stops;
    qvz::TerminalHostConfig config;
    config.workDir = options.dir;
    // Message boxes are captioned with the program's name, as the installer's are.
    config.appName =
        argc > 0 ? std::filesystem::path(argv[0]).stem().string() : std::string("qvz-install");
    config.guardDir = options.guardDir;
    config.stopFd = stops.ReadFd();
    config.languageId = options.languageId;
    qvz::TerminalHost host(config);

    qvz::RawMidiSetup setup;
    setup.system = system.get();
    setup.in = choice.in;
    setup.out = choice.out;
    qvz::CRawMidi midi(setup); // goes before the host it tells of device changes
    // The system tells every top-level window when its device list changes.
    midi.SetDeviceChangeListener(
        [&host] { host.PostToMain(qvz::kMsgDeviceChange, qvz::kDbtDevNodesChanged, 0); });

    qvz::CInstallerApp app(host, midi);
    bool ranDialog = true;
    app.InitInstance(&ranDialog);
    if (const int signal = stops.Received(); signal != 0) {
        std::cout << "\nqvz-install: stopped by SIG" << sigabbrev_np(signal) << "\n";
        return 128 + signal;
    }
    if (!ranDialog && host.GuardProblem().empty()) { // else the host has said why
        std::cout
            << "Another copy of the installer is running (its guard is "
            << qvz::EscapeText(
                   qvz::InstanceGuards(options.guardDir).PathFor(qvz::kInstanceGuardName).string())
            << ").\n";
    }
    return app.ExitStatus();
}
