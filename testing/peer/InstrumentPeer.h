#pragma once

#include "midi/virtual/Peer.h"
#include "testing/peer/FaultPlan.h"
#include "testing/peer/FaultStage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvz {

class VirtualInstrument;

// A VirtualInstrument behind the ports, with a fault plan applied on the way in and out: every
// message it receives becomes its answer, shaped by the rules aimed at that request, and the
// plan's unplugs, replugs and notices.
class InstrumentPeer : public IPeer {
public:
    explicit InstrumentPeer(VirtualInstrument& instrument, FaultPlan plan = {})
        : m_stage(instrument), m_plan(std::move(plan)) {}

    void OnStart(uint64_t nowMs, std::vector<PeerAction>& actions) override;
    bool OnMessage(const uint8_t* bytes, size_t length, uint64_t nowMs,
                   std::vector<PeerAction>& actions) override;

private:
    FaultStage m_stage;
    FaultPlan m_plan;
};

} // namespace qvz
