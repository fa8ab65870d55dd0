// qvz-faultsim --seed N [--count K] [--dir DIR] [--jobs J] [--transcript FILE] [--list FILE]
//              [--faults PLAN] [--habits HABITS] [--keep DIR]
// Whole installs against a faulty cable, every fault and the driver's habits drawn from the
// seed; each seed run twice.
#include "midi/virtual/DriverHabits.h"
#include "testing/faultsim/Scenario.h"
#include "testing/faultsim/SeedBatch.h"
#include "testing/files/ReplaceFile.h"
#include "testing/files/WorkFolder.h"
#include "testing/peer/FaultPlan.h"
#include "testing/rig/TranscriptJson.h"
#include "text/EscapedText.h"
#include "tools/CommandLine.h"
#include "tools/qvz-faultsim/ProgressLine.h"

#include <iostream>
#include <memory>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

// Every seed's ending is kept to the end of the batch: a million take some hundred MB and,
// on four cores, a quarter of an hour. More is a mistake of the command line.
constexpr uint64_t kMaxCount = 1000000;

// A view, not a copy: it holds only while `bytes` lives and keeps its size.
std::string_view AsText(const std::vector<uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

// Checks all arguments first, then makes the work folder, then runs. A single seed is run and
// printed in detail. Unless a plan or habits were given for it, it then goes through the same
// batch as many seeds do, and the batch's summary decides the exit status.
int main(int argc, char** argv) {
    CLI::App app{"Whole installs of the QVZ installer through a faulty cable, every fault and the "
                 "driver's habits drawn from one seed. Each seed runs twice; its transcripts must "
                 "be equal.",
                 "qvz-faultsim"};
    app.footer("Exit status: 0 when every seed ended as its scenario allows, 1 when one did not, "
               "2 for a usage error or a file that cannot be written.");
    uint64_t seed = 1;
    uint64_t count = 1;
    std::string dir;
    unsigned jobs = 0;
    std::string transcriptPath;
    std::string listPath;
    std::string faults;
    std::string habitsText;
    std::string keepDir;
    // AtLeast(0) sets no real lower bound; it is there to refuse text such as "-1" or "7x".
    app.add_option("--seed", seed, "the first seed")->required()->check(qvz::AtLeast(0));
    app.add_option("--count", count, "how many seeds, from --seed on (at most 1000000)")
        ->check(qvz::AtLeast(1));
    app.add_option("--dir", dir,
                   "where the runs write their data files (default: a new temporary folder of "
                   "this run's own, removed at the end)");
    // 0 stands for "not given" and is replaced once `count` is known.
    app.add_option("--jobs", jobs, "threads (default: one per processor)");
    app.add_option("--transcript", transcriptPath,
                   "with one seed: write its transcript there as JSON Lines");
    app.add_option("--list", listPath,
                   "write every seed's ending and transcript digest there, one line per seed");
    app.add_option("--faults", faults,
                   "with one seed: run its scenario with this fault plan in place of the faults "
                   "the seed draws (see qvz-sim --help)");
    app.add_option("--habits", habitsText,
                   "with one seed: run its scenario with these driver habits in place of those "
                   "the seed draws, as a finding prints them: seed=N,reply=MS, then any of "
                   "poll=MS cut=PER_MILLE/MOST_PIECES short=PER_MILLE sensing=MS "
                   "empty=PER_MILLE long-error=PER_MILLE threads=N close-late=MS "
                   "send=MICROS_PER_BYTE stall=PER_MILLE/MOST_MS send-blocks send-pieces=BYTES "
                   "sysex-waits close-keeps-port, comma-separated");
    app.add_option("--keep", keepDir,
                   "with one seed: write its data file into this folder and print the qvz-sim "
                   "command that replays the run from there");
    std::string message;
    // Help and version are what the user asked for and go to standard output; a usage error goes
    // to standard error, out of the way of piped results.
    if (const int status = qvz::ParseCommandLine(app, argc, argv, message); status >= 0) {
        (status == qvz::kExitOk ? std::cout : std::cerr) << message;
        return status;
    }
    if (count > kMaxCount) {
        std::cerr << qvz::UsageLine("qvz-faultsim",
                                    "--count " + std::to_string(count) + " is more than the " +
                                        std::to_string(kMaxCount) + " seeds one batch may run");
        return qvz::kExitUsage;
    }
    // The last seed is seed + count - 1, and the test is arranged so that nothing overflows.
    // `count` is at least 1 here, so count - 1 cannot wrap. With the largest seed, a count of 1
    // gives 0 > 0 and passes, while 2 gives 1 > 0 and is refused.
    if (count - 1 > UINT64_MAX - seed) {
        std::cerr << qvz::UsageLine("qvz-faultsim", "--count " + std::to_string(count) +
                                                        " seeds from " + std::to_string(seed) +
                                                        " run past the last seed");
        return qvz::kExitUsage;
    }
    // These options describe one run, so they are refused for a batch rather than ignored. --list
    // is not among them, as it works for any count.
    if (count != 1) {
        for (const auto& [given, name] :
             {std::pair{!transcriptPath.empty(), "--transcript"},
              std::pair{!faults.empty(), "--faults"}, std::pair{!habitsText.empty(), "--habits"},
              std::pair{!keepDir.empty(), "--keep"}}) {
            if (given) {
                std::cerr << qvz::UsageLine("qvz-faultsim",
                                            std::string(name) + " is for one seed: give --count 1");
                return qvz::kExitUsage;
            }
        }
    }
    // Both texts are parsed before the work folder is made, so a typing error ends the program
    // with nothing created. `replay` and `habits` are used only when their option was given.
    qvz::FaultPlan replay;
    std::string planError;
    if (!faults.empty() && !qvz::ParseFaultPlan(faults, replay, planError)) {
        std::cerr << qvz::UsageLine("qvz-faultsim", "--faults: " + planError);
        return qvz::kExitUsage;
    }
    qvz::DriverHabits habits;
    if (!habitsText.empty() && !qvz::ParseHabits(habitsText, habits, planError)) {
        std::cerr << qvz::UsageLine("qvz-faultsim", "--habits: " + planError);
        return qvz::kExitUsage;
    }

    // A folder made fresh for this run (mkdtemp), never one found waiting in a shared place.
    const qvz::WorkFolder work(dir, "qvz-faultsim");
    // A reference into `work`, which must therefore outlive every run below; it lasts to the end
    // of main.
    const std::filesystem::path& folder = work.Path();
    if (folder.empty()) {
        std::cerr << "qvz-faultsim: cannot make a temporary folder\n";
        return qvz::kExitUsage;
    }
    std::error_code ec;
    if (jobs == 0) {
        // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1. One
        // seed gets one thread.
        jobs = count == 1 ? 1 : std::max(1u, std::thread::hardware_concurrency());
    }
    // Echoes the command with the folder and thread count actually chosen, on standard error so
    // that standard output holds results alone. ShellWord is applied to the folder because it may
    // be any path.
    std::cerr << "qvz-faultsim --seed " << seed << " --count " << count << " --dir "
              << qvz::ShellWord(folder.string()) << " --jobs " << jobs << "\n";

    if (count == 1) {
        std::vector<qvz::SimEvent> transcript;
        qvz::Scenario scenario = qvz::MakeScenario(seed);
        // Replaces the drawn habits before any run, so the run, its transcript and the --keep file
        // all come from the same scenario.
        if (!habitsText.empty()) {
            qvz::UseHabits(scenario, habits);
        }
        const bool replaying = !faults.empty();
        // With a plan given, one RunScenario call yields both the result and the transcript.
        // Without one, RunSeed gives the result but takes no transcript.
        qvz::SeedResult result = replaying
                                     ? qvz::RunScenario(scenario, folder, &transcript, &replay)
                                     : qvz::RunSeed(scenario, folder);
        // Runs the scenario once more just to fill `transcript`; the result it returns is not
        // used, since `result` already holds RunSeed's.
        if (!replaying) {
            qvz::RunScenario(scenario, folder, &transcript);
        }
        std::cout << "seed " << seed << (replaying ? " with the plan given" : "")
                  << (habitsText.empty() ? "" : " with the habits given") << ": "
                  << qvz::EndingName(result.ending) << "\n  " << result.scenario << "\n"
                  << "  habits " << qvz::FormatHabits(result.habits) << "\n";
        for (const std::string& line : result.faultLog) {
            std::cout << "  fault " << line << "\n";
        }
        for (const std::string& line : result.refusals) {
            std::cout << "  instrument refused " << line << "\n";
        }
        for (const std::string& excuse : result.excuses) {
            std::cout << "  false success excused by " << excuse << "\n";
        }
        // Only for faults the seed drew: with --faults the user already holds the plan.
        if (!replaying) {
            std::cout << "  faults as a plan: " << result.plan << "\n";
            // Tells the reader that the printed plan does not hold every fault of the run, and how
            // many it lacks.
            if (result.unplannedRules != 0) {
                std::cout << "  (left out: " << result.unplannedRules
                          << " faults on messages that are no request)\n";
            }
            std::cout << "  replay: " << qvz::ReplayCommand(seed, result.plan, result.habits)
                      << "\n";
        }
        // A replay's findings are its own; a seed's own draws go on to the batch's summary.
        const bool ownDraws = !replaying && habitsText.empty();
        for (const std::string& finding : ownDraws ? std::vector<std::string>{} : result.findings) {
            std::cout << "  finding: " << finding << "\n";
        }
        if (!keepDir.empty()) {
            // The plan to replay is the one given, or else the drawn faults, read back from the
            // text form in `result.plan`.
            qvz::FaultPlan plan = replay;
            if (!replaying) {
                qvz::ParseFaultPlan(result.plan, plan, planError);
            }
            std::string why;
            const std::string command = qvz::SimReplayCommand(scenario, plan, keepDir, why);
            // The error_code overload is used so that a file system error does not throw here; the
            // write that follows reports its own failure.
            std::filesystem::create_directories(keepDir, ec);
            // By way of a new file, as every file the tools write: a link planted in the
            // folder is replaced, never written through.
            const std::vector<uint8_t> bytes = qvz::PackSample(scenario.sample);
            std::string error;
            if (!qvz::ReplaceFile(std::filesystem::path(keepDir) / scenario.sample.fileName,
                                  AsText(bytes), error)) {
                std::cerr << "qvz-faultsim: " << qvz::EscapeText(error) << "\n";
                return qvz::kExitUsage;
            }
            // An empty command means that no replay exists, with the reason in `why`. The data
            // file has been written by then in either case.
            if (command.empty()) {
                std::cout << "  qvz-sim cannot replay it: " << qvz::EscapeText(why) << "\n";
            } else {
                std::cout << "  qvz-sim replay: " << command << "\n";
            }
        }
        // The transcript is built whole in memory and then put in place in one step, so a failed
        // run of the formatting cannot leave half a file at the path.
        if (!transcriptPath.empty()) {
            std::ostringstream out;
            qvz::WriteTranscript(out, transcript);
            std::string error;
            if (!qvz::ReplaceFile(transcriptPath, out.str(), error)) {
                std::cerr << "qvz-faultsim: the transcript: " << qvz::EscapeText(error) << "\n";
                return qvz::kExitUsage;
            }
        }
        // The batch below is handed the seed alone and would draw faults and habits afresh, so a
        // run with either replaced has to take its exit status from its own findings here.
        if (!ownDraws) {
            return result.findings.empty() ? qvz::kExitOk : qvz::kExitFailure;
        }
    }
    // On a terminal a long batch shows how far it has got; in a log, nothing but the summary.
    std::unique_ptr<qvz::ProgressLine> line;
    qvz::BatchProgress progress;
    // Standard error is the stream tested because the progress line is written there; standard
    // output may be redirected without losing it.
    if (count > 1 && ::isatty(STDERR_FILENO) != 0) {
        line = std::make_unique<qvz::ProgressLine>(std::cerr, count);
        // Captures `line` by reference, so `line` must stay in place until RunSeeds has returned.
        // For one seed, or without a terminal, `progress` keeps its default value.
        progress = [&line](uint64_t done, uint64_t failed) { line->Update(done, failed); };
    }
    const qvz::BatchSummary summary = qvz::RunSeeds(seed, count, folder, jobs, progress);
    // Ends the progress line before the summary is printed, as both may share one terminal.
    if (line) {
        line->Finish();
    }
    qvz::PrintSummary(std::cout, summary);
    // Written after the summary is printed, so a list that cannot be saved still leaves the
    // results on standard output, though the exit status is then 2.
    if (!listPath.empty()) {
        std::ostringstream list;
        qvz::PrintListing(list, summary);
        std::string error;
        if (!qvz::ReplaceFile(listPath, list.str(), error)) {
            std::cerr << "qvz-faultsim: the list: " << qvz::EscapeText(error) << "\n";
            return qvz::kExitUsage;
        }
    }
    // One failed seed is enough for status 1, however many others passed.
    return summary.failures.empty() ? qvz::kExitOk : qvz::kExitFailure;
}
