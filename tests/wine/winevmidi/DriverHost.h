#pragma once

#include <cstdint>

namespace qvz::vmidi {

// The driver inside the client process: the port model behind one lock, worker threads that
// run the deliveries when they are due, and the client callbacks, peer calls, log and dump
// made with the lock released. Created at the first message, ended by DRV_FREE.
uint32_t DispatchMidiMessage(bool input, uint32_t deviceId, uint32_t message, uintptr_t user,
                             uintptr_t param1, uintptr_t param2);
void ShutDownDriver();
// A port the program never closed (it forgets one whose device has gone) leaves no dump at a
// close: the state is written at driver free or process exit instead, once.
void WriteLastDump(const char* when);

} // namespace qvz::vmidi
