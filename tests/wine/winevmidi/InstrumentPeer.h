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
    // Per request kind its count; per device each written range with a digest, then its bytes:
    //   requests <kind> <count>
    //   range <device> <address hex> <length> <FNV-1a 64 hex>
    //   bytes <device> <address hex> <up to 32 bytes in hex>
    std::string StateText() override;

private:
    VirtualInstrument m_instrument;
};

// The instrument the settings describe; null with `error` for a bad fault plan.
std::unique_ptr<IDriverPeer> MakeInstrumentPeer(const DriverSettings& settings, std::string& error);

uint64_t Fnv1a64(const uint8_t* bytes, size_t length);

} // namespace qvz::vmidi
