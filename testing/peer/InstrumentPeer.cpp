/*
 * Picks the plan's rules aimed at each message and drives FaultStage through its phases in the
 * order it requires, adding the resulting replies and side effects to the caller's actions.
 */
#include "testing/peer/InstrumentPeer.h"

namespace qvz {

void InstrumentPeer::OnStart(uint64_t /*nowMs*/, std::vector<PeerAction>& actions) {
    for (const FaultRule& rule : m_plan.rules) {
        if (rule.atStart) {
            m_stage.Apply(rule, actions);
        }
    }
}

bool InstrumentPeer::OnMessage(const uint8_t* bytes, size_t length, uint64_t nowMs,
                               std::vector<PeerAction>& actions) {
    // Must come before the selection below, which needs the kind and number it sets. An nth of 0
    // matches every request of the kind, 3 just the third.
    m_stage.Begin(bytes, length, nowMs);
    std::vector<const FaultRule*> aimed;
    for (const FaultRule& rule : m_plan.rules) {
        if (!rule.atStart && rule.kind == m_stage.Kind() &&
            (rule.nth == 0 || rule.nth == m_stage.Number())) {
            aimed.push_back(&rule);
        }
    }
    // Each phase takes its rules in the order written.
    auto apply = [&](FaultPhase phase) {
        for (const FaultRule* rule : aimed) {
            if (PhaseOf(rule->action) == phase) {
                m_stage.Apply(*rule, actions);
            }
        }
    };
    apply(FaultPhase::Request);
    if (m_stage.Receive()) {
        apply(FaultPhase::Answer);
        m_stage.Deliver(actions);
    }
    apply(FaultPhase::Side);
    return true;
}

} // namespace qvz
