#pragma once

#include "instrument/VirtualInstrument.h"
#include "midi/virtual/DriverHabits.h"
#include "testing/faultsim/FaultKinds.h"
#include "testing/samples/SampleData.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvz {

// What the instrument holds before the run where the script checks an area.
enum class Preload : uint8_t {
    None,       // nothing: the fill value
    Equal,      // the very bytes the script would write: the guarded lines are skipped
    OneByteOff, // the same bytes but one: the guarded lines must run
};

// One stretch that an IF / AREA_CHECK compares, as the script names it.
struct GuardedArea {
    uint32_t device = 0;
    uint32_t address = 0;
    std::string entry; // as the sample stores it
    uint32_t offset = 0;
    uint32_t length = 0;
};

// Everything of one seeded run but its faults' moments: the data file, the model, the
// person, the instrument's memory before the run, the chance of each fault and the driver's
// habits.
struct Scenario {
    uint64_t seed = 0;
    SampleFile sample;
    std::string model;
    uint16_t languageId = 1033;
    uint32_t thinkMs = 1000;
    uint8_t fill = 0xFF;
    Preload preload = Preload::None;
    uint32_t preloadIndex = 0; // OneByteOff: which byte of each area differs
    uint8_t preloadMask = 0;   // and how
    bool keywordChecked = true;
    bool unplugAtModeOn = false;
    // The wire: time per byte the output port takes to send, and the instrument's own pace.
    uint32_t outByteTimeUs = 0;
    InstrumentTiming timing;
    const char* profile = "";
    FaultRates rates;
    // The seed's as the Windows test driver draws them too; unless the scenario models a MIDI
    // wire, the instrument answers after the habits' reply delay.
    DriverHabits habits;
};

// The scenario with other habits in place of the seed's.
void UseHabits(Scenario& scenario, const DriverHabits& habits);

Scenario MakeScenario(uint64_t seed);

// The areas the sample's script checks, read from its lines.
std::vector<GuardedArea> GuardedAreas(const SampleFile& sample);

// The instrument as the scenario wants it before the run.
void PrepareInstrument(const Scenario& scenario, VirtualInstrument& instrument);

// One line: model, file, entry sizes and forms, language, think time, memory, fault rates.
std::string DescribeScenario(const Scenario& scenario);

} // namespace qvz
