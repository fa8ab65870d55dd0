/*
 * Runs a range of seeds on several threads, adds their results up into one BatchSummary and prints
 * it. The workers share an atomic counter that hands out indices, and each result lands in the
 * slot of its index, so the tally that follows the joins reads them in seed order however the
 * threads interleaved. The tally runs on the calling thread alone and needs no lock. The printers
 * only read: PrintSummary ends with PrintFailure for each failing seed, while the per-seed listing
 * is printed separately by PrintListing.
 */
#include "testing/faultsim/SeedBatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iomanip>
#include <mutex>
#include <thread>

namespace qvz {

// Blocks until every seed has run and been tallied. The progress callback runs under a mutex, so a
// slow one holds up the other workers.
BatchSummary RunSeeds(uint64_t first, uint64_t count, const std::filesystem::path& dir,
                      unsigned jobs, const BatchProgress& progress) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<SeedResult> results(count);
    std::atomic<uint64_t> next{0};
    std::mutex progressMutex;
    uint64_t done = 0;
    uint64_t failed = 0;
    auto work = [&] {
        // Each index is taken by one worker only, which makes the write to results[i] free of
        // races. With count 3 and two workers, 0, 1 and 2 are run, and the values 3 and 4 end the
        // two loops.
        for (uint64_t i = next++; i < count; i = next++) {
            results[i] = RunSeed(first + i, dir);
            if (progress) {
                // The lock guards done and failed as well as the call, so the callback sees done
                // rise by one each time. Without a callback both stay zero and nothing reads them.
                const std::lock_guard<std::mutex> lock(progressMutex);
                failed += results[i].findings.empty() ? 0 : 1;
                progress(++done, failed);
            }
            if (results[i].findings.empty() && !results[i].Undetectable()) {
                // Only failures print these: a long batch keeps its memory small.
                results[i].faultLog = {};
                results[i].plan = {};
                results[i].scenario = {};
                results[i].refusals = {};
            }
        }
    };
    std::vector<std::thread> threads;
    // The calling thread is a worker too: jobs 4 starts three threads, and jobs 0 or 1 starts none
    // and runs the whole batch here.
    for (unsigned k = 1; k < std::max(jobs, 1u); ++k) {
        threads.emplace_back(work);
    }
    work();
    // The tally below reads results and moves on without locks, so all workers must have ended
    // first.
    for (std::thread& thread : threads) {
        thread.join();
    }

    BatchSummary summary;
    summary.first = first;
    summary.count = count;
    summary.listing.reserve(results.size());
    // The rows are made before counting, so a habit no run had still appears with zero runs, and
    // the order does not depend on the seeds.
    summary.byHabit.push_back({"plain"});
    for (const std::string& name : AllHabitNames()) {
        summary.byHabit.push_back({name});
    }
    for (SeedResult& result : results) {
        std::vector<std::string> habits = HabitNames(result.habits);
        if (habits.empty()) {
            habits.emplace_back("plain");
        }
        // A run with two habits counts in both rows, so the runs of all rows can add up to more
        // than count.
        for (HabitRuns& tally : summary.byHabit) {
            if (std::find(habits.begin(), habits.end(), tally.habit) != habits.end()) {
                ++tally.runs;
                tally.completed += result.ending == Ending::Completed ? 1 : 0;
                tally.failed += result.findings.empty() ? 0 : 1;
            }
        }
        summary.listing.push_back({result.seed, result.ending, result.transcriptDigest});
        ++summary.endings[static_cast<size_t>(result.ending)];
        summary.faults += result.faults;
        summary.clean += result.faults == 0 ? 1 : 0;
        summary.reconnects += result.reconnected ? 1 : 0;
        summary.reconnectsCompleted +=
            result.reconnected && result.ending == Ending::Completed ? 1 : 0;
        for (Blind blind : result.blinds) {
            ++summary.blindRuns[static_cast<size_t>(blind)];
            // The kinds count a run once for each kind it met, the total once: a false success
            // that met two blind kinds adds two here and one to excusedBefore.
            if (result.ExcusedByAnyBlindFault()) {
                ++summary.excusedBeforeByKind[static_cast<size_t>(blind)];
            }
        }
        summary.excusedBefore += result.ExcusedByAnyBlindFault() ? 1 : 0;
        for (Blind blind : result.excuseKinds) {
            ++summary.excusedByKind[static_cast<size_t>(blind)];
        }
        // A result with findings goes to failures alone, even if its false success was excused.
        if (!result.findings.empty()) {
            summary.failures.push_back(result);
        } else if (result.Undetectable()) {
            summary.undetectable.push_back(result);
        }
    }
    summary.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return summary;
}

void PrintFailure(std::ostream& out, const SeedResult& result) {
    for (const std::string& finding : result.findings) {
        out << "FINDING seed " << result.seed << ": " << finding << "\n";
    }
    out << "  ending " << EndingName(result.ending) << "; " << result.scenario << "\n";
    out << "  habits " << FormatHabits(result.habits) << "\n";
    for (const std::string& line : result.faultLog) {
        out << "  fault " << line << "\n";
    }
    for (const std::string& line : result.refusals) {
        out << "  instrument refused " << line << "\n";
    }
    out << "  reproduce: " << ReproduceCommand(result.seed) << "\n";
    if (!result.plan.empty()) {
        out << "  replay its faults as a plan and its habits: "
            << ReplayCommand(result.seed, result.plan, result.habits) << "\n";
    }
}

void PrintListing(std::ostream& out, const BatchSummary& summary) {
    const std::ios_base::fmtflags flags = out.flags();
    const char fill = out.fill();
    for (const SeedEnding& line : summary.listing) {
        out << std::dec << line.seed << " " << EndingName(line.ending) << " " << std::hex
            << std::uppercase << std::setw(16) << std::setfill('0') << line.transcriptDigest
            << std::setfill(fill) << "\n";
        // hex and uppercase stick to the stream, so the caller's flags come back after each line;
        // setw lasts for one value only. A digest of 0xAB prints as 00000000000000AB.
        out.flags(flags);
    }
}

void PrintSummary(std::ostream& out, const BatchSummary& summary) {
    // The last seed is inclusive: first 10 and count 5 print "10 to 14". fixed and the precision
    // of 1 remain set on the stream afterwards.
    out << "qvz-faultsim: seeds " << summary.first << " to " << summary.first + summary.count - 1
        << ", " << summary.count << " runs, each twice, in " << std::fixed << std::setprecision(1)
        << summary.seconds << " s\n";
    out << "endings:";
    for (size_t k = 0; k < kEndingCount; ++k) {
        if (summary.endings[k] != 0) {
            out << " " << EndingName(static_cast<Ending>(k)) << " " << summary.endings[k];
        }
    }
    out << "\nfaults: " << summary.faults << " applied; " << summary.clean << " runs met none; "
        << summary.reconnects << " runs reconnected, " << summary.reconnectsCompleted
        << " of them completed\n"
        << "runs by habit of the driver:";
    for (const HabitRuns& tally : summary.byHabit) {
        out << " " << tally.habit << " " << tally.runs << " (" << tally.completed << " completed"
            << (tally.failed != 0 ? ", " + std::to_string(tally.failed) + " with findings" : "")
            << ");";
    }
    out << "\nruns that met a fault the protocol cannot detect:";
    // Unlike the endings above, these kinds are printed even when their count is zero.
    for (size_t k = 1; k < kBlindCount; ++k) {
        out << " " << BlindName(static_cast<Blind>(k)) << " " << summary.blindRuns[k] << ";";
    }
    const auto byKind = [&out](const std::array<size_t, kBlindCount>& counts) {
        for (size_t k = 1; k < kBlindCount; ++k) {
            out << " " << BlindName(static_cast<Blind>(k)) << " " << counts[k] << ";";
        }
    };
    out << "\nfalse successes a blind fault anywhere in the run would excuse (the old rule): "
        << summary.excusedBefore << ", runs by kind:";
    byKind(summary.excusedBeforeByKind);
    out << "\nfalse successes undetectable by the protocol (blind faults that touched every "
           "differing byte): "
        << summary.undetectable.size() << ", runs by kind:";
    byKind(summary.excusedByKind);
    out << "\n";
    for (const SeedResult& result : summary.undetectable) {
        out << "  seed " << result.seed << ": " << result.memoryDifference << "; "
            << ReproduceCommand(result.seed) << "\n";
        for (const std::string& excuse : result.excuses) {
            out << "    excused by " << excuse << "\n";
        }
    }
    out << "findings: " << summary.failures.size() << "\n";
    for (const SeedResult& result : summary.failures) {
        PrintFailure(out, result);
    }
}

} // namespace qvz
