#pragma once

#include "host/sim/SimEvent.h"
#include "midi/virtual/DriverHabits.h"
#include "testing/faultsim/Ending.h"
#include "testing/faultsim/FaultKinds.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvz {

struct SeedResult {
    uint64_t seed = 0;
    Ending ending = Ending::NoMessage;
    // Faults of the product (or of the simulation itself): each one is a failure of the seed.
    std::vector<std::string> findings;
    // The completion message was shown, but the memory is not what the script meant.
    bool falseSuccess = false;
    std::string memoryDifference;
    // The undetectable kinds of fault the run met (a stale reply as the cable saw it, taken
    // or not): before the narrowing, a false success with any of them was excused.
    std::vector<Blind> blinds;
    // The faults that excuse the false success: each a fault the protocol cannot see that
    // touched the bytes that differ, and together they cover every difference. Empty when
    // the false success is a finding.
    std::vector<std::string> excuses;
    std::vector<Blind> excuseKinds;
    // Why the instrument refused requests, in order ("KIND#N: reason").
    std::vector<std::string> refusals;
    size_t faults = 0;
    bool onlyBenign = true;
    bool reconnected = false; // the installer reopened its ports after a device change
    uint64_t virtualMs = 0;
    std::string scenario;
    // The driver's habits of the run.
    DriverHabits habits;
    std::vector<std::string> faultLog;
    // The faults applied, as a fault plan that replays the run (see RunScenario), and how many
    // drawn rules it leaves out because no plan can aim at them.
    std::string plan;
    size_t unplannedRules = 0;
    // Of the first run's TranscriptText: two runs of a seed on different builds match when
    // their digests do.
    uint64_t transcriptDigest = 0;

    bool Undetectable() const { return falseSuccess && !excuses.empty(); }
    // How the false success was judged before the narrowing: any blind fault anywhere.
    bool ExcusedByAnyBlindFault() const { return falseSuccess && !blinds.empty(); }
};

// The transcript as text, one line per event with every field: what "byte for byte" means.
std::string TranscriptText(const std::vector<SimEvent>& events);
// FNV-1a (64 bits) of the text: the same on every platform and standard library.
uint64_t TranscriptDigest(const std::string& text);

struct FaultPlan;
struct PortCounts;
struct Scenario;

// What the ports counted that no run may show, whatever its faults and habits: one finding
// each.
std::vector<std::string> PortFindings(const PortCounts& counts);

// One run of a scenario in a fresh folder under `dir` (removed afterwards), checked.
// `transcript`, when not null, receives the run's events. With `replay`, that plan's faults
// take the place of the seed's draws (the scenario's rates are not used): a seed's own `plan`
// gives the same run again, and a plan cut down by hand shows which faults matter.
SeedResult RunScenario(const Scenario& scenario, const std::filesystem::path& dir,
                       std::vector<SimEvent>* transcript = nullptr,
                       const FaultPlan* replay = nullptr);

// RunScenario of the seed's own scenario.
SeedResult RunSeedOnce(uint64_t seed, const std::filesystem::path& dir,
                       std::vector<SimEvent>* transcript = nullptr);

// The seed run twice: checked, and its two transcripts and fault logs compared.
SeedResult RunSeed(uint64_t seed, const std::filesystem::path& dir);
// The same for a scenario of the caller's (a seed's with other habits).
SeedResult RunSeed(const Scenario& scenario, const std::filesystem::path& dir);

// The one command that repeats the seed.
std::string ReproduceCommand(uint64_t seed);
// The command that runs the seed's scenario with `plan` and `habits` in place of the seed's
// draws.
std::string ReplayCommand(uint64_t seed, const std::string& plan, const DriverHabits& habits);

// The qvz-sim command that replays the scenario with `plan` (and the scenario's habits) from
// its data file in `dir`, when
// qvz-sim's builtin instrument can stand in for the scenario's; otherwise empty, with the
// reason in `why`.
std::string SimReplayCommand(const Scenario& scenario, const FaultPlan& plan,
                             const std::filesystem::path& dir, std::string& why);

} // namespace qvz
