/*
 * Turns qvz-install's command line into an InstallOptions. The options are bound to the caller's
 * fields first and filled when ParseCommandLine runs; only the language goes through a local
 * string, converted once the parse has let the run go ahead.
 */
#include "tools/qvz-install/InstallOptions.h"

#include "tools/CommandLine.h"
#include "tools/ToolOptions.h"

namespace qvz {

int ParseInstallOptions(int argc, const char* const* argv, InstallOptions& out,
                        std::string& message) {
    CLI::App app{
        "Installs the update of the data files in --dir into the instrument connected by USB, "
        "in this terminal: the installer's window, its four notices and its whole install, "
        "over the system's MIDI ports (ALSA rawmidi). The instrument is found by the "
        "installer's own port names, or by a card named after its USB device; --in and --out "
        "choose the ports instead (a name, an id such as hw:1,0,0, or a path such as "
        "/dev/snd/midiC1D0 or a pseudo-terminal's). Two instruments and no choice: nothing "
        "starts. Answer a message box with Enter (OK) or c and Enter (Cancel); when standard "
        "input is not a terminal each box reads one line, and the end of input answers OK. "
        "Ctrl-C closes the window when no install runs; SIGTERM and SIGHUP close it at once."
        "\n\nExit status: that of the installer's ending (0: the installation is completed; "
        "see its table), 2 for a usage error or a choice of ports that cannot stand, 128 and "
        "the signal's number when a signal stopped it.",
        "qvz-install"};
    std::string lang;
    // CLI11 applies this check to a value given on the command line, not to the default already in
    // out.dir.
    app.add_option("--dir", out.dir, "Folder of the data files (*.qvz); default: this one")
        ->check(CLI::ExistingDirectory);
    app.add_option("--in", out.in, "The input port: its name, its id (hw:1,0,0) or a path");
    app.add_option("--out", out.out, "The output port: its name, its id (hw:1,0,0) or a path");
    app.add_flag("--list-ports", out.listPorts,
                 "List the system's MIDI ports, the instrument's marked, and exit");
    AddWindowOptions(app, lang, out.guardDir);
    // 0 must end the run too, since --help gives it, so the test is for 0 or more and not for
    // nonzero.
    if (const int status = ParseCommandLine(app, argc, argv, message); status >= 0) {
        return status;
    }
    // The parse is what fills lang, so the conversion has to follow it; after an early return
    // languageId is left as it was.
    out.languageId = LanguageIdOf(lang);
    return -1;
}

} // namespace qvz
