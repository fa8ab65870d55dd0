/*
 * Fills a DemoOptions from qvz-demo's command line. The options are bound straight to the struct's
 * fields, so its initialisers are the defaults and are what the help shows. After the parse come
 * the two steps that need finished values: the language id and the check of the fault plan.
 */
#include "tools/qvz-demo/DemoOptions.h"

#include "tools/CommandLine.h"
#include "tools/ToolOptions.h"

namespace qvz {

int ParseDemoOptions(int argc, const char* const* argv, DemoOptions& out, std::string& message) {
    CLI::App app{"Runs one whole install of the QVZ Installer in real time in this terminal, "
                 "against a virtual instrument behind virtual MIDI ports: of the data file that "
                 "--dir holds for --model, or of a generated sample. Answer a message box with "
                 "Enter (OK) or c and Enter (Cancel); when standard input is not a terminal each "
                 "box reads one line, and the end of input answers OK. Ctrl-C closes the window; "
                 "SIGTERM and SIGHUP close it at once, and the temporary folder goes with "
                 "it.\n\nExit status: 0 when the completion "
                 "message was shown and the instrument's memory holds what the data file meant "
                 "to write; 1 otherwise; 2 for a usage error.",
                 "qvz-demo"};
    // Held as text only for the parse; `out` receives the id made from it.
    std::string lang;
    CLI::Option* dirOption =
        app.add_option("--dir", out.dir,
                       "Working directory (kept): its data file for --model is installed, as the "
                       "installer would find it; with none there, the sample is written there. "
                       "Default: a temporary folder with the sample");
    // needs() makes --force without --dir a parse error, so the flag cannot be given for the
    // temporary folder.
    app.add_flag("--force", out.force,
                 "Write the sample into --dir over the data file there (which is named)")
        ->needs(dirOption);
    AddInstrumentOptions(app, out.model, out.faults, out.replyMs, out.entryKiB, out.seed);
    app.add_option("--wire-rate", out.wireRate,
                   "Model the wire at this many bytes per second (0: off)")
        ->capture_default_str();
    AddWindowOptions(app, lang, out.guardDir);
    // Help, version and usage errors all return here, before `lang` or the fault plan is looked
    // at.
    if (const int status = ParseCommandLine(app, argc, argv, message); status >= 0) {
        return status;
    }
    // Must follow the parse: until then `lang` is empty and would read as no choice made.
    out.languageId = LanguageIdOf(lang);
    // Its -1 for a good plan is also this function's sign to go ahead.
    return CheckFaultsOption("qvz-demo", out.faults, message);
}

} // namespace qvz
