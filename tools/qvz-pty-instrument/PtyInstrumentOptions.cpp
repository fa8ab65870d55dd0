#include "tools/qvz-pty-instrument/PtyInstrumentOptions.h"

#include "instrument/FaultPlan.h"
#include "tools/CommandLine.h"

namespace qvz {

int ParsePtyInstrumentOptions(int argc, const char* const* argv, PtyInstrumentOptions& out,
                              std::string& message) {
    CLI::App app{"A virtual instrument on a pseudo-terminal, for qvz-install without hardware: "
                 "it prints the terminal's path, to be given to qvz-install as --in and --out, "
                 "and answers every request as a strict instrument does, shaped by --faults. "
                 "With --dir it writes its model's sample data file there (unless the folder "
                 "holds one, or with --force), and when it ends says whether its memory holds "
                 "what that file meant to write. Ctrl-C, SIGTERM or SIGHUP ends it.\n\nExit "
                 "status: 0, or 1 when its memory differs from a sample it wrote; 2 for a usage "
                 "error or no pseudo-terminal.",
                 "qvz-pty-instrument"};
    app.footer(std::string(kFaultPlanGrammar));
    CLI::Option* dirOption = app.add_option(
        "--dir", out.dir, "Folder to write the model's sample data file into (kept)");
    app.add_flag("--force", out.force, "Write the sample over the data file in --dir")
        ->needs(dirOption);
    app.add_option("--model", out.model, "Model code the instrument reports")
        ->capture_default_str();
    app.add_option("--faults", out.faults, "Fault plan of the instrument (see below)");
    app.add_option("--reply-ms", out.replyMs, "The instrument's time to answer, in milliseconds")
        ->capture_default_str();
    app.add_option("--entry-kib", out.entryKiB, "Typical entry size of the sample, in KiB")
        ->capture_default_str()
        ->check(CLI::Range(1u, 16384u));
    app.add_option("--seed", out.seed, "Seed of the sample's data")->capture_default_str();
    app.add_option("--requests", out.requests,
                   "Write every message received to this file, one line of hex each");
    if (const int status = ParseCommandLine(app, argc, argv, message); status >= 0) {
        return status;
    }
    FaultPlan plan;
    std::string error;
    if (!ParseFaultPlan(out.faults, plan, error)) {
        message = UsageLine("qvz-pty-instrument", "--faults: " + error);
        return kExitUsage;
    }
    return -1;
}

} // namespace qvz
