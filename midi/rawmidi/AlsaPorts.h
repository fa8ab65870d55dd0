#pragma once

#include "midi/rawmidi/RawStream.h"

#include <memory>

namespace qvz {

// The system's rawmidi ports through the ALSA library: every card's devices and subdevices
// with the names the drivers give them, as "hw:CARD,DEVICE,SUBDEVICE"; the signature is the
// listing of /dev/snd, where cards and their devices come and go.
std::unique_ptr<IRawPortSystem> MakeAlsaPortSystem();

} // namespace qvz
