#pragma once

#include "midi/virtual/Peer.h"
#include "tests/wine/winevmidi/DriverSettings.h"

#include <memory>
#include <string>

namespace qvz::vmidi {

// The peer the settings ask for: an external one over the bridge, or the built-in instrument.
// Null, with `error` filled, when it cannot be made.
std::unique_ptr<IPeer> MakePeer(const DriverSettings& settings, std::string& error);

// A peer that answers nothing, behind a driver whose settings were refused.
std::unique_ptr<IPeer> MakeSilentPeer();

} // namespace qvz::vmidi
