/*
 * Turns qvz-sim's arguments into the options of one rig run, and turns such options back into a
 * command line. The parser collects values in locals that start out as the defaults and copies
 * them to the caller's struct only after both the command line and the habits text have been
 * accepted, so a run that is refused leaves the struct as it was. The second function reads that
 * same struct, and the words and omissions it writes have to stay within what the parser accepts.
 */
#include "tools/qvz-sim/SimCommandLine.h"

#include "host/WindowIds.h"
#include "midi/virtual/DriverHabits.h"
#include "testing/peer/FaultPlan.h"
#include "text/EscapedText.h"
#include "tools/CommandLine.h"

#include <map>
#include <sstream>

namespace qvz {

namespace {

// Windows language identifiers. Both directions of the conversion use these two constants, so en
// and ja keep one meaning.
constexpr uint16_t kLangEnglish = 1033;
constexpr uint16_t kLangJapanese = 1041;

constexpr const char* kFaultHelp = "The builtin instrument's fault plan (see below).";

// The limits quoted here are plain text tied to no constant: when one changes in the code that
// enforces it, this text has to be changed by hand.
constexpr const char* kFooter =
    R"(The run ends when the dialog ends; or, when nothing visible has happened for
--idle-seconds virtual seconds, the scripted user presses Close if it is enabled,
else closes the window; or at --max-seconds virtual seconds, or --max-real-seconds
real ones. The transcript is JSON Lines. A close attempt (--close-at) while a message
box is open waits until the box is answered; its close_attempt event says whether the
window then closed ("taken").

Peer protocol (--peer-cmd): the harness writes "SEND <t> <HEX>" for each message sent
at virtual time t and "QUIT" at the end; after each SEND the peer answers any number
of "REPLY <delay> <HEX>", "UNPLUG <delay>", "REPLUG <delay>" lines, then "DONE".
Delays are virtual milliseconds from the SEND, at most 300000. Fields are separated by
one blank; HEX is pairs of hexadecimal digits, at most 131072 bytes. An answer holds at
most 1024 lines and 1048576 bytes before its DONE. The peer runs in a process group of
its own, which is ended at the end of the run.

Exit status: 0 when the completion message was shown, 1 when the run ended
otherwise, 2 for a usage or peer failure (a peer that exits, breaks the protocol, or
keeps the run waiting past --max-real-seconds).)";

} // namespace

int ParseSimCommandLine(int argc, const char* const* argv, SimCommandLine& out,
                        std::string& message) {
    CLI::App app{"Runs the QVZ Installer once on a virtual clock against a virtual instrument "
                 "and writes what a person would have seen and what went over the wire.",
                 "qvz-sim"};
    app.footer(std::string(kFooter) +
               "\n\nFault plan (--faults): " + std::string(kFaultPlanGrammar));

    // CLI11 writes to a bound variable only when its option is given, so these initial values are
    // the defaults. The help texts below repeat them by hand.
    std::string dir = ".";
    std::string peer = "builtin";
    std::string peerCmd;
    std::string model = "NV10";
    std::string faults;
    std::string habits;
    std::vector<std::string> answers;
    uint32_t thinkMs = 1000;
    std::string lang = "en";
    std::string ports = "both";
    uint32_t idleSeconds = 300;
    uint32_t maxSeconds = 7200;
    uint32_t maxRealSeconds = kDefaultMaxRealSeconds;
    std::vector<uint32_t> closeAt;
    std::string transcript;
    std::string log;

    app.add_option("--dir", dir, "The working directory (default: the current one).")
        ->check(CLI::ExistingDirectory);
    // The value is not read after the parse: builtin is the only word admitted, and an empty
    // --peer-cmd is what selects it.
    auto* peerOpt = app.add_option("--peer", peer, "The instrument: builtin (the default).")
                        ->check(CLI::IsMember({"builtin"}));
    auto* peerCmdOpt = app.add_option(
        "--peer-cmd", peerCmd,
        "The instrument as another process, started with this shell command and spoken to "
        "over its standard input and output.");
    // Exclusion looks at the options given, not at defaults: --peer-cmd alone is fine although
    // `peer` already holds "builtin", while giving both is a usage error.
    peerOpt->excludes(peerCmdOpt);
    auto* modelOpt =
        app.add_option("--model", model, "The builtin instrument's model code (default NV10).");
    // The plan is only carried along as text here; its grammar is not checked in this function.
    auto* faultsOpt = app.add_option("--faults", faults, kFaultHelp);
    modelOpt->excludes(peerCmdOpt);
    faultsOpt->excludes(peerCmdOpt);
    app.add_option("--habits", habits,
                   "The driver's habits, as qvz-faultsim prints them (seed=N,reply=MS,...); the "
                   "builtin instrument then answers after their reply delay (default: the plain "
                   "driver).");
    // The delimiter splits before the check runs, so "ok,ok,cancel" becomes three values and each
    // is held against the list.
    app.add_option("--answers", answers,
                   "The buttons pressed on the message boxes in order, e.g. ok,ok,cancel "
                   "(default OK for each).")
        ->delimiter(',')
        ->check(CLI::IsMember({"ok", "cancel"}));
    app.add_option("--think-ms", thinkMs, "Virtual time before each press (default 1000).");
    app.add_option("--lang", lang, "The system language: en (1033) or ja (1041).")
        ->check(CLI::IsMember({"en", "ja"}));
    app.add_option("--ports", ports, "Which of the two named ports exist at start.")
        ->check(CLI::IsMember({"both", "in", "out", "none"}));
    app.add_option("--idle-seconds", idleSeconds,
                   "Virtual seconds with nothing visible before the scripted user closes "
                   "(default 300).");
    app.add_option("--max-seconds", maxSeconds,
                   "Virtual seconds after which the run is stopped (default 7200).");
    app.add_option("--max-real-seconds", maxRealSeconds,
                   "Real seconds after which the run is stopped, waits for the peer included "
                   "(default 1800).")
        ->check(AtLeast(1));
    app.add_option("--close-at", closeAt,
                   "Virtual milliseconds at which the person tries to close the window (Esc, the "
                   "close box, Alt+F4), e.g. 9000,20000; each is a close_attempt event.")
        ->delimiter(',');
    app.add_option("--transcript", transcript,
                   "Where to write the transcript (default: standard output).");
    app.add_option("--log", log,
                   "Where the install log goes (appended to, as the installer's own log is); "
                   "default: no log.");

    // Zero has to stop the run too, since --help ends with status 0; only a negative status means
    // go ahead.
    if (const int status = ParseCommandLine(app, argc, argv, message); status >= 0) {
        return status;
    }
    // Stays unset without --habits, which is different from a set of habits that was parsed. The
    // object is created first because ParseHabits fills it in place.
    std::optional<DriverHabits> drawn;
    if (!habits.empty()) {
        std::string error;
        drawn.emplace();
        if (!ParseHabits(habits, *drawn, error)) {
            message = UsageLine("qvz-sim", "--habits: " + error);
            return kExitUsage;
        }
    }

    InstallRigOptions& rig = out.rig;
    rig.dir = dir;
    rig.peerCommand = peerCmd;
    rig.model = model;
    rig.faults = faults;
    // The other fields are overwritten whole, but the answers are appended one by one, so a struct
    // used before would otherwise keep its old ones in front.
    rig.answers.clear();
    for (const std::string& answer : answers) {
        // The option's check admits only "ok" and "cancel", so whatever is not "cancel" is "ok".
        rig.answers.push_back(answer == "cancel" ? kIdCancel : kIdOk);
    }
    rig.thinkMs = thinkMs;
    rig.languageId = lang == "ja" ? kLangJapanese : kLangEnglish;
    // at() throws for an unknown word, and the check on --ports lists the same four, so it finds
    // each one. A new word is needed in that check, in this map and in kPortNames below.
    static const std::map<std::string, StartPorts> kPorts = {{"both", StartPorts::Both},
                                                             {"in", StartPorts::InOnly},
                                                             {"out", StartPorts::OutOnly},
                                                             {"none", StartPorts::None}};
    rig.ports = kPorts.at(ports);
    rig.idleSeconds = idleSeconds;
    rig.maxSeconds = maxSeconds;
    rig.maxRealSeconds = maxRealSeconds;
    rig.closeAtMs = closeAt;
    rig.logPath = log;
    rig.habits = drawn;
    out.transcriptPath = transcript;
    return -1;
}

std::string ReproduceCommand(const SimCommandLine& cmd) {
    const InstallRigOptions& o = cmd.rig;
    std::ostringstream line;
    // Paths and free text go through ShellWord; numbers and the fixed words are written as they
    // are.
    line << "qvz-sim --dir " << ShellWord(o.dir.string());
    // Model and faults are written only for the builtin instrument, because the parser refuses
    // either of them together with --peer-cmd.
    if (o.peerCommand.empty()) {
        line << " --peer builtin --model " << ShellWord(o.model);
        if (!o.faults.empty()) {
            line << " --faults " << ShellWord(o.faults);
        }
    } else {
        line << " --peer-cmd " << ShellWord(o.peerCommand);
    }
    if (!o.answers.empty()) {
        line << " --answers ";
        for (size_t i = 0; i < o.answers.size(); ++i) {
            // The comma goes before each item but the first: OK, OK, Cancel gives "ok,ok,cancel".
            // An id other than kIdCancel is written as "ok".
            line << (i ? "," : "") << (o.answers[i] == kIdCancel ? "cancel" : "ok");
        }
    }
    // Indexed by the numeric value of StartPorts, so the order here must follow the enum's values.
    static const char* const kPortNames[] = {"both", "in", "out", "none"};
    // A language id that is unset, or other than 1041, is written as "en".
    line << " --think-ms " << o.thinkMs << " --lang "
         << (o.languageId.value_or(kLangEnglish) == kLangJapanese ? "ja" : "en") << " --ports "
         << kPortNames[static_cast<int>(o.ports)] << " --idle-seconds " << o.idleSeconds
         << " --max-seconds " << o.maxSeconds;
    // Left out at the default, which the parser fills in again by itself.
    if (o.maxRealSeconds != kDefaultMaxRealSeconds) {
        line << " --max-real-seconds " << o.maxRealSeconds;
    }
    if (!o.closeAtMs.empty()) {
        line << " --close-at ";
        for (size_t i = 0; i < o.closeAtMs.size(); ++i) {
            line << (i ? "," : "") << o.closeAtMs[i];
        }
    }
    if (!o.logPath.empty()) {
        line << " --log " << ShellWord(o.logPath.string());
    }
    // Unset habits leave the option out, and parsing the line then leaves them unset again.
    if (o.habits) {
        line << " --habits " << ShellWord(FormatHabits(*o.habits));
    }
    return line.str();
}

} // namespace qvz
