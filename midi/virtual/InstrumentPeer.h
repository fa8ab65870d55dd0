#pragma once

#include "midi/virtual/VirtualMidi.h"

#include <cstddef>
#include <cstdint>

namespace qvz {

class VirtualInstrument;

// Puts a VirtualInstrument behind the virtual ports: every message it receives becomes its
// answers, delivered through the link at their delays, and its unplugs and replugs.
class InstrumentPeer {
public:
    explicit InstrumentPeer(VirtualInstrument& instrument) : m_instrument(instrument) {}

    void operator()(const uint8_t* bytes, size_t length, PeerLink& link);

    // A peer for CVirtualMidi::SetPeer; this object must outlive the ports' use of it.
    VirtualPeer AsPeer() {
        return [this](const uint8_t* bytes, size_t length, PeerLink& link) {
            (*this)(bytes, length, link);
        };
    }

private:
    VirtualInstrument& m_instrument;
};

} // namespace qvz
