/*
 * Checks that the first failure status the installer took stopped the run. It walks the transcript
 * from that reply to the ending box, or to the end when no box follows, and reports the first
 * request sent in between. If nothing was sent, it tests the kind of ending instead, so one call
 * gives at most one finding.
 */
#include "testing/faultsim/FailureStop.h"

#include <algorithm>
#include <cstdio>

namespace qvz {

std::vector<std::string> CheckFailureStops(const Intake& intake,
                                           const std::vector<SimEvent>& events,
                                           const EndingCheck& check) {
    std::vector<std::string> findings;
    const auto failure = std::find_if(intake.taken.begin(), intake.taken.end(),
                                      [](const TakenReply& taken) { return taken.failure; });
    if (failure == intake.taken.end()) {
        return findings;
    }
    char status[8] = "none";
    // Byte 7 counts as a status only with a byte behind it; shorter replies are reported as
    // "none".
    if (failure->bytes.size() > 8) {
        std::snprintf(status, sizeof status, "%02X", failure->bytes[7]);
    }
    const std::string what = "the installer took status " + std::string(status) +
                             " in the reply to " + std::string(RequestKindName(failure->kind)) +
                             "#" + std::to_string(failure->number) + " at " +
                             std::to_string(failure->t) + " ms";
    // The box index means nothing without a box, so the ending is tested first.
    const bool boxAfter = check.ending != Ending::NoMessage && check.boxIndex >= failure->at;
    // Without a box after the failure, everything sent after it went on with the run.
    const size_t until = boxAfter ? check.boxIndex : events.size();
    // Without a box after the failure the default values apply, and no baud rate reset is let
    // through.
    const BaudAtEnding baud = boxAfter ? check.baud : BaudAtEnding{};
    for (size_t i = failure->at; i < until; ++i) {
        if (events[i].kind != SimEventKind::Send) {
            continue;
        }
        if (baud.resetBeforeBox && baud.raised && i == baud.resetIndex) {
            continue; // the instrument back at its normal speed before the window closes
        }
        findings.push_back(what + " and went on: sent " +
                           std::string(RequestKindName(
                               ClassifyRequest(events[i].bytes.data(), events[i].bytes.size()))) +
                           " at " + std::to_string(events[i].t) + " ms");
        return findings;
    }
    if (check.ending != Ending::ReplyError || !boxAfter) {
        findings.push_back(what + ", yet the run ended with " +
                           std::string(EndingName(check.ending)));
    }
    return findings;
}

} // namespace qvz
