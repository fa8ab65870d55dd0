#include "tests/wine/winevmidi/PeerFactory.h"

#include "tests/wine/winevmidi/BridgePeer.h"
#include "tests/wine/winevmidi/InstrumentPeer.h"

namespace qvz::vmidi {

namespace {

class SilentPeer : public IDriverPeer {
public:
    bool OnMessage(const uint8_t*, size_t, uint64_t, std::vector<PeerAction>&) override {
        return true;
    }
    std::string StateText() override { return {}; }
};

} // namespace

std::unique_ptr<IDriverPeer> MakePeer(const DriverSettings& settings, std::string& error) {
    if (settings.peerPort != 0) {
        return ConnectBridgePeer(settings.peerPort, error);
    }
    return MakeInstrumentPeer(settings, error);
}

std::unique_ptr<IDriverPeer> MakeSilentPeer() {
    return std::make_unique<SilentPeer>();
}

} // namespace qvz::vmidi
