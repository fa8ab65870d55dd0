#include "tools/qvz-demo/DemoOptions.h"

#include "instrument/FaultPlan.h"
#include "tools/CommandLine.h"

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
    app.footer(std::string(kFaultPlanGrammar));
    std::string lang;
    CLI::Option* dirOption =
        app.add_option("--dir", out.dir,
                       "Working directory (kept): its data file for --model is installed, as the "
                       "installer would find it; with none there, the sample is written there. "
                       "Default: a temporary folder with the sample");
    app.add_flag("--force", out.force,
                 "Write the sample into --dir over the data file there (which is named)")
        ->needs(dirOption);
    app.add_option("--model", out.model, "Model code the instrument reports")
        ->capture_default_str();
    app.add_option("--faults", out.faults, "Fault plan of the instrument (see below)");
    app.add_option("--reply-ms", out.replyMs, "The instrument's time to answer, in milliseconds")
        ->capture_default_str();
    app.add_option("--wire-rate", out.wireRate,
                   "Model the wire at this many bytes per second (0: off)")
        ->capture_default_str();
    app.add_option("--entry-kib", out.entryKiB, "Typical entry size of the sample, in KiB")
        ->capture_default_str()
        ->check(CLI::Range(1u, 16384u));
    app.add_option("--seed", out.seed, "Seed of the sample's data")->capture_default_str();
    app.add_option("--lang", lang, "Language of the texts; default: from LC_ALL / LANG")
        ->check(CLI::IsMember({"en", "ja"}));
    app.add_option(
        "--guard-dir", out.guardDir,
        "Folder of the single-instance lock file; default: $XDG_RUNTIME_DIR, else a folder "
        "of your own in /tmp");
    if (const int status = ParseCommandLine(app, argc, argv, message); status >= 0) {
        return status;
    }
    if (!lang.empty()) {
        out.languageId = lang == "ja" ? uint16_t{1041} : uint16_t{1033};
    }
    FaultPlan plan;
    std::string error;
    if (!ParseFaultPlan(out.faults, plan, error)) {
        message = UsageLine("qvz-demo", "--faults: " + error);
        return kExitUsage;
    }
    return -1;
}

} // namespace qvz
