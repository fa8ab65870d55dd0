#pragma once

#include "instrument/VirtualInstrument.h"
#include "midi/virtual/Peer.h"
#include "testing/peer/InstrumentPeer.h"
#include "tests/wine/winevmidi/DriverSettings.h"

#include <memory>
#include <string>

namespace qvz::vmidi {

// The built-in instrument behind the driver's ports, with the settings' fault plan, and its
// state for the dump.
class DriverInstrument : public IPeer {
public:
    DriverInstrument(VirtualInstrument instrument, FaultPlan plan)
        : m_instrument(std::move(instrument)), m_peer(m_instrument, std::move(plan)) {}

    void OnStart(uint64_t nowMs, std::vector<PeerAction>& actions) override {
        m_peer.OnStart(nowMs, actions);
    }
    bool OnMessage(const uint8_t* bytes, size_t length, uint64_t nowMs,
                   std::vector<PeerAction>& actions) override {
        return m_peer.OnMessage(bytes, length, nowMs, actions);
    }
    // "requests <kind> <count>" per request kind, then each written range of each device in
    // the form of FormatMemoryRange.
    std::string StateText() override;

private:
    VirtualInstrument m_instrument;
    InstrumentPeer m_peer;
};

// "requests <kind> <count>" per request kind, then each written range of each device in the
// form of FormatMemoryRange.
std::string InstrumentStateText(const VirtualInstrument& instrument);

// The instrument the settings describe; null with `error` for a bad fault plan.
std::unique_ptr<IPeer> MakeInstrumentPeer(const DriverSettings& settings, std::string& error);

} // namespace qvz::vmidi
