#pragma once

#include "midi/virtual/PortModel.h"
#include "tests/wine/winevmidi/DriverSettings.h"

#include <cstdint>
#include <memory>

namespace qvz::vmidi {

// The driver's two ports as the settings describe them, with the seed's habits (null: none):
// the peer gets each message once it has left, and a refused input close lets the port go, as
// Wine's winmm forgets its handle whatever midiInClose answers.
std::unique_ptr<CPortModel> MakeDriverPorts(const DriverSettings& settings, HabitDice* habits);

// The user-mode MIDI driver messages (midMessage, modMessage) as the port model's calls. An
// open writes the model's handle where `user` points; every later message carries it in
// `user`. The capabilities messages are the shell's (they fill the platform's records), and
// answer kMmNotSupported here. `insideCallback`: the message comes from inside a callback the
// driver is making.
MmResult DispatchDriverMessage(CPortModel& ports, bool input, uint32_t deviceId, uint32_t message,
                               uintptr_t user, uintptr_t param1, uintptr_t param2, uint64_t nowMs,
                               bool insideCallback, Effects& fx);

} // namespace qvz::vmidi
