/*
 * Turns qvz-pty-instrument's command line into a PtyInstrumentOptions. Options are bound to the
 * caller's fields, parsed, and then the fault plan's text gets a check of its own, whose status
 * becomes the result.
 */
#include "tools/qvz-pty-instrument/PtyInstrumentOptions.h"

#include "tools/CommandLine.h"
#include "tools/ToolOptions.h"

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
    CLI::Option* dirOption = app.add_option(
        "--dir", out.dir, "Folder to write the model's sample data file into (kept)");
    // The option pointer kept above is for this rule: --force without --dir is refused by the
    // parser, as there would be no file to write over.
    app.add_flag("--force", out.force, "Write the sample over the data file in --dir")
        ->needs(dirOption);
    AddInstrumentOptions(app, out.model, out.faults, out.replyMs, out.entryKiB, out.seed);
    app.add_option("--requests", out.requests,
                   "Write every message received to this file, one line of hex each");
    if (const int status = ParseCommandLine(app, argc, argv, message); status >= 0) {
        return status;
    }
    // Runs last because out.faults has its final text only after the parse; main relies on this
    // check and ignores the result when it parses the plan again.
    return CheckFaultsOption("qvz-pty-instrument", out.faults, message);
}

} // namespace qvz
