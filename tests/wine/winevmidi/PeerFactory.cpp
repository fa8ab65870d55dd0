/*
 * Chooses what stands behind the ports: a nonzero peer port selects the bridge connection, zero
 * the built-in instrument, and either may fill the error. The silent peer accepts every message
 * and adds no action.
 */
#include "tests/wine/winevmidi/PeerFactory.h"

#include "tests/wine/winevmidi/BridgePeer.h"
#include "tests/wine/winevmidi/DriverInstrument.h"

namespace qvz::vmidi {

namespace {

class SilentPeer : public IPeer {
public:
    bool OnMessage(const uint8_t*, size_t, uint64_t, std::vector<PeerAction>&) override {
        return true;
    }
};

} // namespace

std::unique_ptr<IPeer> MakePeer(const DriverSettings& settings, std::string& error) {
    if (settings.peerPort != 0) {
        return ConnectBridgePeer(settings.peerPort, error);
    }
    return MakeInstrumentPeer(settings, error);
}

std::unique_ptr<IPeer> MakeSilentPeer() {
    return std::make_unique<SilentPeer>();
}

} // namespace qvz::vmidi
