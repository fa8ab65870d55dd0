/*
 * Draws the fault mix of one run: a roll from 0 to 99 picks the profile, then weighted tables give
 * the rates, in faults per thousand chances. All draws come from the caller's generator in a fixed
 * order, so changing their number or order changes what a seed yields.
 */
#include "testing/faultsim/RateDraw.h"

namespace qvz {

DrawnRates DrawFaultRates(Rng& rng) {
    DrawnRates drawn;
    FaultRates& rates = drawn.rates;
    const uint64_t roll = rng.Below(100);
    if (roll < 8) {
        drawn.profile = "clean";
        return drawn;
    }
    // Repeated zeros are the weights: a common kind stays off in three picks of seven, a rare one
    // in four.
    static constexpr uint16_t kCommon[] = {0, 0, 0, 2, 8, 25, 60};
    static constexpr uint16_t kRare[] = {0, 0, 0, 0, 1, 3, 10};
    // Takes the table by reference so that sizeof sees the whole array, not a pointer.
    auto pick = [&](const auto& table) { return table[rng.Below(sizeof table / sizeof table[0])]; };
    if (roll < 30) {
        drawn.profile = "benign";
        for (FaultKind kind :
             {FaultKind::ReplyDelay, FaultKind::ReplySplit, FaultKind::Foreign, FaultKind::RealTime,
              FaultKind::ShortMessage, FaultKind::ReplyVariant, FaultKind::DeviceChange}) {
            rates[kind] = static_cast<uint16_t>(pick(kCommon) * 2);
        }
        return drawn;
    }
    if (roll < 36) {
        // Packets asked for again and again: some run out of resends.
        drawn.profile = "resends";
        static constexpr uint16_t kStorm[] = {150, 300, 500, 700};
        rates[FaultKind::StatusResend] = pick(kStorm);
        rates[FaultKind::RequestCorrupt] = pick(kCommon);
        return drawn;
    }
    if (roll < 42) {
        drawn.profile = "reconnect";
        drawn.unplugAtModeOn = true;
        rates[FaultKind::ReplySplit] = pick(kCommon);
        rates[FaultKind::ShortMessage] = pick(kCommon);
        return drawn;
    }
    drawn.profile = "mixed";
    drawn.unplugAtModeOn = rng.Chance(100);
    // Rates are drawn in enumerator order, so inserting a kind shifts the rates of those after it
    // for the same seed.
    for (size_t k = 0; k < kFaultKindCount; ++k) {
        const auto kind = static_cast<FaultKind>(k);
        const bool rare = kind == FaultKind::Unplug || kind == FaultKind::ReplyLate ||
                          kind == FaultKind::ReplyDrop || kind == FaultKind::StatusFailure;
        rates[kind] = rare ? pick(kRare) : pick(kCommon);
    }
    return drawn;
}

} // namespace qvz
