/*
 * Runs one scenario against a simulated instrument, judges the outcome and turns whatever is wrong
 * into findings. RunSeed drives it twice and compares the runs as text, because a seed is only
 * useful if it repeats exactly. Within RunScenario the instrument is prepared, a peer that applies
 * faults is put between it and the rig, the rig runs, and then the transcript, port counts, fault
 * log and instrument memory are checked in turn. The command builders give a user the lines that
 * repeat a run.
 */
#include "testing/faultsim/SeedRun.h"

#include "instrument/VirtualInstrument.h"
#include "testing/faultsim/Excuses.h"
#include "testing/faultsim/FailureStop.h"
#include "testing/faultsim/FaultyCable.h"
#include "testing/faultsim/InstalledMemory.h"
#include "testing/faultsim/Scenario.h"
#include "testing/peer/InstrumentPeer.h"
#include "testing/rig/InstallRig.h"
#include "text/EscapedText.h"

#include <algorithm>
#include <sstream>
#include <thread>

namespace qvz {

namespace {

// Both limits go to the rig and into the qvz-sim command, so a replay there stops by the same
// rules.
constexpr uint32_t kIdleSeconds = 300;
constexpr uint32_t kMaxSeconds = 36000; // far beyond any ending the faults can cause

// Writes two digits per byte, high half first, with no separator: 0x4F becomes "4F". Message text
// goes through here too, so a line break inside it cannot split a transcript line.
void AppendHex(std::string& out, const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
}

std::filesystem::path RunFolder(const std::filesystem::path& dir, uint64_t seed) {
    // Two runs of one seed may go at once on different threads.
    std::ostringstream name;
    // The two runs of RunSeed share a thread and therefore this name; that works because the first
    // removes its folder before the second starts.
    name << "seed-" << seed << "-" << std::this_thread::get_id();
    return dir / name.str();
}

// Lines count from 1. "a\nb" against "a\nc" gives 2. If one text is the start of the other, the
// result is the line on which the shorter one ends, which is where the longer one goes on.
size_t FirstDifferentLine(const std::string& a, const std::string& b) {
    size_t line = 1;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) {
            return line;
        }
        line += a[i] == '\n' ? 1 : 0;
    }
    return line;
}

} // namespace

std::vector<std::string> PortFindings(const PortCounts& counts) {
    std::vector<std::string> findings;
    // Zero counts leave no trace; a count of 2 yields a finding such as "ports: 2 input closes
    // found buffers still queued".
    auto check = [&](uint32_t n, const char* what) {
        if (n != 0) {
            findings.push_back("ports: " + std::to_string(n) + " " + what);
        }
    };
    // Whatever the habits, the installer keeps buffers queued, so bytes that arrive while its
    // input runs are never lost for want of one.
    check(counts.lostNoBuffer, "deliveries found no input buffer queued and were lost");
    check(counts.overwrittenWhileSending, "output buffers changed before they had been sent");
    check(counts.closedWithQueuedBuffers, "input closes found buffers still queued");
    check(counts.callbackAddViolations, "buffers were added from inside the input callback");
    return findings;
}

// Kinds and other enums are written as their numbers, so renumbering one changes the digests and
// breaks comparison with listings made before.
std::string TranscriptText(const std::vector<SimEvent>& events) {
    std::string out;
    for (const SimEvent& e : events) {
        out += std::to_string(e.t) + " " + std::to_string(static_cast<int>(e.kind)) + " ";
        switch (e.kind) {
        case SimEventKind::Box:
            out += std::to_string(static_cast<int>(e.icon)) + " " +
                   std::to_string(static_cast<int>(e.buttons)) + " " + std::to_string(e.answer) +
                   " ";
            AppendHex(out, std::vector<uint8_t>(e.text.begin(), e.text.end()));
            break;
        case SimEventKind::Status:
            AppendHex(out, std::vector<uint8_t>(e.text.begin(), e.text.end()));
            break;
        case SimEventKind::Send:
        case SimEventKind::Receive:
            AppendHex(out, e.bytes);
            break;
        case SimEventKind::Bar:
            out += std::to_string(e.bar) + " " + std::to_string(static_cast<int>(e.op)) + " " +
                   std::to_string(e.lo) + " " + std::to_string(e.hi) + " " +
                   std::to_string(e.value);
            break;
        case SimEventKind::CloseButton:
            out += e.enabled ? "1" : "0";
            break;
        case SimEventKind::DeviceChange:
            break;
        case SimEventKind::End:
            out += std::to_string(static_cast<int>(e.reason));
            break;
        case SimEventKind::CloseAttempt:
            out += e.taken ? "1" : "0";
            break;
        }
        out += '\n';
    }
    return out;
}

uint64_t TranscriptDigest(const std::string& text) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const char c : text) {
        // The cast matters where char is signed: a byte of 0x80 or above would otherwise extend
        // its sign into the upper bits and give another hash. The product wraps at 64 bits, as the
        // hash intends.
        hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
    }
    return hash;
}

std::string ReproduceCommand(uint64_t seed) {
    return "qvz-faultsim --seed " + std::to_string(seed);
}

std::string ReplayCommand(uint64_t seed, const std::string& plan, const DriverHabits& habits) {
    return ReproduceCommand(seed) + " --faults " + ShellWord(plan) + " --habits " +
           ShellWord(FormatHabits(habits));
}

// The conditions are tried in order and only the first that applies is reported. An empty return
// always comes with a reason, and a command with an empty one.
std::string SimReplayCommand(const Scenario& scenario, const FaultPlan& plan,
                             const std::filesystem::path& dir, std::string& why) {
    // Looks only at the plan; whether a damaged ModeOn request matters depends on the instrument
    // checking the keyword, which is tested last below.
    const bool keywordDamaged =
        std::any_of(plan.rules.begin(), plan.rules.end(), [](const FaultRule& rule) {
            return rule.kind == RequestKind::ModeOn && rule.action == FaultAction::RequestCorrupt;
        });
    why.clear();
    if (scenario.fill != 0xFF) {
        why = "its instrument's memory is not erased to FF";
    } else if (scenario.preload != Preload::None) {
        why = "its instrument holds areas before the run";
    } else if (scenario.timing.replyDelayMs != scenario.habits.replyDelayMs ||
               scenario.timing.wireBytesPerSecond != 0 || scenario.timing.flashWriteMs != 0 ||
               scenario.outByteTimeUs != 0) {
        why = "its instrument and ports model a MIDI wire";
    } else if (scenario.keywordChecked && keywordDamaged) {
        why = "its instrument checks the keyword of a request the plan damages";
    }
    if (!why.empty()) {
        return {};
    }
    // Language 1041 becomes "ja" and every other id "en". Without rules the --faults option is
    // left out altogether.
    return "qvz-sim --dir " + ShellWord(dir.string()) + " --model " + scenario.model + " --lang " +
           (scenario.languageId == 1041 ? "ja" : "en") + " --think-ms " +
           std::to_string(scenario.thinkMs) + " --idle-seconds " + std::to_string(kIdleSeconds) +
           " --max-seconds " + std::to_string(kMaxSeconds) + " --habits " +
           ShellWord(FormatHabits(scenario.habits)) +
           (plan.rules.empty() ? std::string() : " --faults " + ShellWord(FormatFaultPlan(plan)));
}

// A single run has nothing to be compared with, so transcriptDigest stays 0 here; RunSeed fills it
// in.
SeedResult RunSeedOnce(uint64_t seed, const std::filesystem::path& dir,
                       std::vector<SimEvent>* transcript) {
    return RunScenario(MakeScenario(seed), dir, transcript);
}

SeedResult RunScenario(const Scenario& scenario, const std::filesystem::path& dir,
                       std::vector<SimEvent>* transcript, const FaultPlan* replay) {
    const uint64_t seed = scenario.seed;
    SeedResult result;
    result.seed = seed;
    result.scenario = DescribeScenario(scenario);
    result.habits = scenario.habits;

    const std::filesystem::path folder = RunFolder(dir, seed);
    // Errors from the folder calls go into ec and are not looked at.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);

    VirtualInstrument instrument(scenario.model);
    PrepareInstrument(scenario, instrument);
    // Whatever the rig's ports call into outlives the rig.
    FaultyCable cable(instrument, seed, scenario.rates, scenario.unplugAtModeOn);
    // Both peers are always built, but the rig gets just one: the plan's when replaying, the
    // drawing cable otherwise. The unused plan peer holds an empty plan.
    InstrumentPeer planned(instrument, replay != nullptr ? *replay : FaultPlan{});
    InstallRigOptions options;
    options.dir = folder;
    // The rig is given a pointer, so the scenario has to stay alive for the whole run.
    options.sample = &scenario.sample;
    // The cast gives the two branches a common type, which two different derived pointers lack.
    options.peer = replay != nullptr ? static_cast<IPeer*>(&planned) : &cable;
    options.outByteTimeUs = scenario.outByteTimeUs;
    options.languageId = scenario.languageId;
    options.thinkMs = scenario.thinkMs;
    options.idleSeconds = kIdleSeconds;
    options.maxSeconds = kMaxSeconds;
    options.habits = scenario.habits;
    std::string error;
    std::unique_ptr<InstallRig> rig = InstallRig::Create(options, error);
    // Without a rig the result carries only the harness finding; ending keeps its default and the
    // caller's transcript is left untouched.
    if (!rig) {
        std::filesystem::remove_all(folder, ec);
        result.findings.push_back("harness: " + error);
        return result;
    }
    // The counter lets the cable ask how many events have been recorded so far. It reads through
    // the rig, so it can be set only after Create has succeeded, and must be set before Run.
    cable.SetRecordCounter([&rig] { return rig->Transcript().size(); });
    rig->Run();
    std::filesystem::remove_all(folder, ec);

    // A reference into the rig, valid until this function returns; the checks below all read it.
    const std::vector<SimEvent>& events = rig->Transcript();
    EndingOptions endingOptions;
    endingOptions.marks = &rig->Marks();
    const EndingCheck check = CheckEnding(events, endingOptions);
    result.ending = check.ending;
    // This assigns rather than appends, so it has to stay ahead of every later push_back, or their
    // findings would be lost.
    result.findings = check.problems;
    if (const size_t waits = rig->Ports().GiveBackWaitsExceeded()) {
        // The run may then have gone as the threads fell, not as the seed says.
        result.findings.push_back("harness: " + std::to_string(waits) +
                                  " deliveries waited in vain for the installer's input buffers");
    }
    for (std::string& finding : PortFindings(rig->Ports().Counts())) {
        result.findings.push_back(std::move(finding));
    }
    result.virtualMs = rig->Sim().Now();
    result.faults = cable.Log().size();
    // False under replay, which also keeps the check for benign faults at the end from firing
    // there.
    result.onlyBenign = replay == nullptr && cable.OnlyBenign();
    result.plan = FormatFaultPlan(replay != nullptr ? *replay : cable.Plan());
    result.unplannedRules = cable.UnplannedRules();
    // A reconnect is recognised by this exact status text; if the installer's wording changes, the
    // count drops to zero without any error.
    result.reconnected = std::any_of(events.begin(), events.end(), [](const SimEvent& e) {
        return e.kind == SimEventKind::Status && e.text == "Check MIDI Connection.";
    });
    for (const AppliedFault& fault : cable.Log()) {
        result.faultLog.push_back(DescribeFault(fault));
        // Each kind is kept once however often it struck, since the batch counts runs per kind,
        // not faults.
        if (fault.blind != Blind::None && std::find(result.blinds.begin(), result.blinds.end(),
                                                    fault.blind) == result.blinds.end()) {
            result.blinds.push_back(fault.blind);
        }
    }
    for (const ReceivedRequest& refused : instrument.Refusals()) {
        result.refusals.push_back(std::string(RequestKindName(refused.kind)) + "#" +
                                  std::to_string(refused.number) + ": " + refused.refusal);
    }
    if (check.ending == Ending::ScriptError || check.ending == Ending::StoppedError) {
        result.findings.push_back("the sample's own script ended with " +
                                  std::string(EndingName(check.ending)));
    }
    // Built once and used both for the pause and failure stop checks and, later, for finding
    // excuses.
    const Intake intake = ReadIntake(events, rig->Marks());
    for (const std::string& problem : intake.problems) {
        result.findings.push_back("no pause after a reply: " + problem);
    }
    for (std::string& finding : CheckFailureStops(intake, events, check)) {
        result.findings.push_back(std::move(finding));
    }
    // Memory is compared only when the installer claimed success; with any other ending
    // falseSuccess stays false.
    if (check.ending == Ending::Completed) {
        const std::vector<MemoryDifference> differences =
            InstalledMemoryDifferences(instrument, scenario.sample);
        result.falseSuccess = !differences.empty();
        // Under replay falseSuccess is still set, but no excuse is sought and no finding made,
        // because the excuses are worked out from the cable and it was not the peer.
        if (result.falseSuccess && replay == nullptr) {
            result.memoryDifference = differences.front().text;
            const std::vector<Excuse> excuses = FindExcuses(events, intake, cable);
            std::vector<const Excuse*> used;
            // On failure, used may still hold excuses that cover part of the differences, which
            // the finding mentions below. Its pointers lead into excuses, so that vector must not
            // change while they are in use.
            if (AllExcused(differences, excuses, used)) {
                for (const Excuse* excuse : used) {
                    result.excuses.push_back(excuse->fault);
                    if (std::find(result.excuseKinds.begin(), result.excuseKinds.end(),
                                  excuse->blind) == result.excuseKinds.end()) {
                        result.excuseKinds.push_back(excuse->blind);
                    }
                }
            } else {
                std::string finding = "false success: the completion message was shown, but " +
                                      result.memoryDifference;
                // Only the first stretch is described in full; three differences add "(and 2 more
                // stretches)".
                if (differences.size() > 1) {
                    finding +=
                        " (and " + std::to_string(differences.size() - 1) + " more stretches)";
                }
                if (!used.empty()) {
                    finding += "; blind faults touched only part of it";
                }
                result.findings.push_back(finding);
            }
        }
    } else if (result.onlyBenign) {
        // Faults the protocol can recover from must not stop an install, so any ending but
        // Completed is a finding.
        result.findings.push_back("every fault was one the protocol recovers from, yet the run "
                                  "ended with " +
                                  std::string(EndingName(check.ending)));
    }
    // Copied out because the rig that owns the events is destroyed on return.
    if (transcript != nullptr) {
        *transcript = events;
    }
    return result;
}

SeedResult RunSeed(uint64_t seed, const std::filesystem::path& dir) {
    return RunSeed(MakeScenario(seed), dir);
}

// The result is the first run's; the second lends only its transcript and fault log. If the rig
// cannot be built either time, both transcripts are empty and equal, and the harness finding
// stands alone.
SeedResult RunSeed(const Scenario& scenario, const std::filesystem::path& dir) {
    std::vector<SimEvent> first;
    std::vector<SimEvent> second;
    SeedResult result = RunScenario(scenario, dir, &first);
    const SeedResult again = RunScenario(scenario, dir, &second);
    const std::string a = TranscriptText(first);
    const std::string b = TranscriptText(second);
    result.transcriptDigest = TranscriptDigest(a);
    // Fault logs are compared only when the transcripts agree, so a seed that does not repeat gets
    // one finding, not two.
    if (a != b) {
        result.findings.push_back("the same seed gave another transcript, from line " +
                                  std::to_string(FirstDifferentLine(a, b)) + " on");
    } else if (result.faultLog != again.faultLog) {
        result.findings.push_back("the same seed drew other faults");
    }
    return result;
}

} // namespace qvz
