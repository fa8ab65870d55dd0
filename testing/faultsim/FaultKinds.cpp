/*
 * Gives fault kinds and blind reasons the fixed words used in reports, and joins them in
 * DescribeFault into the one-line account of an applied fault.
 */
#include "testing/faultsim/FaultKinds.h"

#include <algorithm>

namespace qvz {

// The last kind leaves the switch by break and gets its name from the final return, so every path
// returns a string. A kind added to the enum without a case here would also be reported as
// "device-change".
std::string_view FaultKindName(FaultKind kind) {
    switch (kind) {
    case FaultKind::RequestCorrupt:
        return "request-corrupt";
    case FaultKind::ReplyDrop:
        return "reply-drop";
    case FaultKind::ReplyDelay:
        return "reply-delay";
    case FaultKind::ReplyLate:
        return "reply-late";
    case FaultKind::ReplyDuplicate:
        return "reply-duplicate";
    case FaultKind::ReplySplit:
        return "reply-split";
    case FaultKind::ReplyMerge:
        return "reply-merge";
    case FaultKind::ReplyCorrupt:
        return "reply-corrupt";
    case FaultKind::StatusResend:
        return "status-resend";
    case FaultKind::StatusFailure:
        return "status-failure";
    case FaultKind::Foreign:
        return "foreign";
    case FaultKind::RealTime:
        return "real-time";
    case FaultKind::ShortMessage:
        return "short-message";
    case FaultKind::Unplug:
        return "unplug";
    case FaultKind::ReplyVariant:
        return "reply-variant";
    case FaultKind::DeviceChange:
        break;
    }
    return "device-change";
}

bool FaultRates::None() const {
    return std::all_of(perMille.begin(), perMille.end(), [](uint16_t r) { return r == 0; });
}

std::string_view BlindName(Blind blind) {
    switch (blind) {
    case Blind::None:
        return "none";
    case Blind::DeviceRequest:
        return "device request unchecked";
    case Blind::AreaRequest:
        return "area read request unchecked";
    case Blind::ReplyStatus:
        return "reply status unchecked";
    case Blind::AreaTopBits:
        return "area top bits unchecked";
    case Blind::StaleReply:
        break;
    }
    return "stale or foreign reply";
}

// Detail and blind reason are left out when there are none. A late reply at 1200 ms to the third
// request of its kind, with detail "+5600 ms", reads "1200 ms reply-late", the request's name with
// "#3", then ": +5600 ms" and no bracket.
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
