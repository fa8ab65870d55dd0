#pragma once

#include "instrument/VirtualInstrument.h"
#include "tests/wine/winevmidi/DriverPeer.h"
#include "tests/wine/winevmidi/DriverSettings.h"

#include <memory>
#include <string>

namespace qvz::vmidi {

// The built-in instrument behind the ports.
class InstrumentPeer : public IDriverPeer {
public:
    explicit InstrumentPeer(VirtualInstrument instrument) : m_instrument(std::move(instrument)) {}

    bool OnMessage(const uint8_t* bytes, size_t length, uint64_t nowMs,
                   std::vector<PeerAction>& actions) override;
    // "requests <kind> <count>" per request kind, then each written range of each device in
    // the form of FormatMemoryRange.
    std::string StateText() override;

private:
    VirtualInstrument m_instrument;
};

// The instrument the settings describe; null with `error` for a bad fault plan.
std::unique_ptr<IDriverPeer> MakeInstrumentPeer(const DriverSettings& settings, std::string& error);

} // namespace qvz::vmidi
