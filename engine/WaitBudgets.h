#pragma once

#include "engine/EngineEvents.h"

#include <cstdint>

namespace qvz {

// How long each reply may take, in ticks of TIMER_WAIT (kWaitTickMs each). The slow kinds
// wait for the instrument's flash: a packet, a block write and its checksum.
struct WaitBudget {
    uint8_t kind;
    int32_t budgetTicks;
};

inline constexpr WaitBudget kWaitBudgets[] = {
    {WAIT_MODEL, 30},        // 15 s; the Model request goes again on every tick
    {WAIT_MODE_ON, 30},      // 15 s
    {WAIT_BAUD_UP, 10},      // 5 s
    {WAIT_DEVICE, 10},       // 5 s
    {WAIT_BLOCK_HEADER, 10}, // 5 s
    {WAIT_PACKET, 240},      // 120 s, also for a resent packet
    {WAIT_WRITE_BLOCK, 240}, // 120 s
    {WAIT_BLOCK_SUM, 240},   // 120 s
    {WAIT_MODE_OFF, 10},     // 5 s
    {WAIT_BAUD_RESET, 10},   // 5 s
    {WAIT_FINAL, 10},        // never counted down: the end of a run
    {WAIT_AREA_READ, 240},   // 120 s
};

// The budget of `kind`; 0 for WAIT_NONE and values that are no wait kind.
constexpr int32_t WaitBudgetTicks(uint8_t kind) {
    for (const WaitBudget& budget : kWaitBudgets) {
        if (budget.kind == kind) {
            return budget.budgetTicks;
        }
    }
    return 0;
}

// A kind left out would start with no budget: its first tick would count past 0 and the wait
// would never run out.
constexpr bool EveryWaitKindHasABudget() {
    for (uint8_t kind = WAIT_MODEL; kind <= WAIT_AREA_READ; ++kind) {
        if (kind != 12 && WaitBudgetTicks(kind) <= 0) {
            return false;
        }
    }
    return true;
}
static_assert(EveryWaitKindHasABudget());

} // namespace qvz
