/*
 * Turns fault kinds and blind spots into text and joins them, with the time and the request, into
 * one log line per fault. DescribeFault builds that line from the two name functions and adds the
 * detail and the blind spot only where the fault has them.
 */
#include "tools/qvz-faultsim/FaultKinds.h"

#include <algorithm>

namespace qvz {

std::string_view FaultKindName(FaultKind kind) {
    static constexpr std::string_view kNames[kFaultKindCount] = {
        "request-corrupt", "reply-drop",  "reply-delay",   "reply-late",    "reply-duplicate",
        "reply-split",     "reply-merge", "reply-corrupt", "status-resend", "status-failure",
        "foreign",         "real-time",   "short-message", "unplug",
    };
    return kNames[static_cast<size_t>(kind)];
}

bool FaultRates::None() const {
    return std::all_of(perMille.begin(), perMille.end(), [](uint16_t r) { return r == 0; });
}

// The value indexes the table without a range check, so the texts must stand in the order of the
// enumerators.
std::string_view BlindName(Blind blind) {
    static constexpr std::string_view kNames[kBlindCount] = {
        "none",
        "device request unchecked",
        "area read request unchecked",
        "reply status unchecked",
        "area top bits unchecked",
        "stale or foreign reply",
    };
    return kNames[static_cast<size_t>(blind)];
}

std::string DescribeFault(const AppliedFault& fault) {
    std::string line = std::to_string(fault.t) + " ms " + std::string(FaultKindName(fault.kind)) +
                       " " + std::string(RequestKindName(fault.request)) + "#" +
                       std::to_string(fault.number);
    if (!fault.detail.empty()) {
        line += ": " + fault.detail;
    }
    if (fault.blind != Blind::None) {
        line += " [" + std::string(BlindName(fault.blind)) + "]";
    }
    return line;
}

} // namespace qvz
