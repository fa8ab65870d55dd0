#pragma once

#include "testing/faultsim/SeedRun.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <vector>

namespace qvz {

// One line of a batch's listing.
struct SeedEnding {
    uint64_t seed = 0;
    Ending ending = Ending::NoMessage;
    uint64_t transcriptDigest = 0;
};

// The runs whose driver had one habit (or none: "plain"), and how they went.
struct HabitRuns {
    std::string habit;
    size_t runs = 0;
    size_t completed = 0;
    size_t failed = 0; // with findings
};

struct BatchSummary {
    uint64_t first = 0;
    uint64_t count = 0;
    std::array<size_t, kEndingCount> endings{};
    size_t clean = 0;               // runs that met no fault
    size_t faults = 0;              // faults applied over all runs
    size_t reconnects = 0;          // runs that reopened their ports after a device change
    size_t reconnectsCompleted = 0; // and then completed
    std::array<size_t, kBlindCount> blindRuns{}; // runs that met each undetectable kind
    // False successes excused, by kind of fault: under the old rule (any blind fault in the
    // run) and under the narrowed one (a blind fault that touched the differing bytes).
    size_t excusedBefore = 0;
    std::array<size_t, kBlindCount> excusedBeforeByKind{};
    std::array<size_t, kBlindCount> excusedByKind{};
    // "plain", then every habit in the order of AllHabitNames.
    std::vector<HabitRuns> byHabit;
    std::vector<SeedResult> undetectable; // false successes the protocol cannot see
    std::vector<SeedResult> failures;     // seeds with findings, in seed order
    std::vector<SeedEnding> listing;      // every seed, in seed order
    double seconds = 0;
};

// Called after each seed with how many are done and how many of them failed, one call at a
// time, from whichever thread ran the seed.
using BatchProgress = std::function<void(uint64_t done, uint64_t failed)>;

// Seeds first .. first + count - 1, each run twice, on `jobs` threads. Results do not depend
// on the number of threads.
BatchSummary RunSeeds(uint64_t first, uint64_t count, const std::filesystem::path& dir,
                      unsigned jobs, const BatchProgress& progress = {});

// Counts, endings by kind, runs by habit, the undetectable false successes and every finding
// with its seed, its habits and the commands that repeat it.
void PrintSummary(std::ostream& out, const BatchSummary& summary);
void PrintFailure(std::ostream& out, const SeedResult& result);
// One line per seed: "<seed> <ending> <transcript digest in 16 hexadecimal digits>", so that
// two builds can be compared seed by seed.
void PrintListing(std::ostream& out, const BatchSummary& summary);

} // namespace qvz
