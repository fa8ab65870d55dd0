#pragma once

#include "instrument/VirtualInstrument.h"
#include "midi/virtual/DriverHabits.h"
#include "midi/virtual/Peer.h"
#include "testing/faultsim/FaultyCable.h"
#include "testing/faultsim/RateDraw.h"
#include "tests/wine/winevmidi/DriverSettings.h"

#include <memory>
#include <string>
#include <vector>

namespace qvz::vmidi {

// The built-in instrument behind the faulty cable of the fault simulation, its fault mix and
// every fault drawn from the seed, as a seeded run of the driver has it. Its state text adds
// to the memory what the run's check needs: each message with its time and kind, the faults
// applied (and which the protocol cannot see), the plan that replays them, the habits.
class SeededInstrument : public IPeer {
public:
    SeededInstrument(VirtualInstrument instrument, uint64_t seed, const DriverHabits& habits);

    void OnStart(uint64_t nowMs, std::vector<PeerAction>& actions) override;
    bool OnMessage(const uint8_t* bytes, size_t length, uint64_t nowMs,
                   std::vector<PeerAction>& actions) override;
    void OnDelivered(uint64_t note, uint64_t nowMs) override;
    void OnLost(uint64_t note, uint64_t nowMs) override;
    std::string StateText() override;

    const FaultyCable& Cable() const { return *m_cable; }

private:
    VirtualInstrument m_instrument;
    uint64_t m_seed;
    DriverHabits m_habits;
    DrawnRates m_rates;
    std::unique_ptr<FaultyCable> m_cable;
    std::vector<std::string> m_sent;
};

// The fault mix a seed draws for the driver's runs.
DrawnRates DrawDriverRates(uint64_t seed);

// The instrument of the settings behind the seed's cable, answering after the habits' reply
// delay; the settings must carry a seed.
std::unique_ptr<IPeer> MakeSeededPeer(const DriverSettings& settings, const DriverHabits& habits);

} // namespace qvz::vmidi
