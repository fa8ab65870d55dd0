#pragma once

#include "host/Host.h"

#include <cstdint>

namespace qvz {

// Hands one window message to the dialog as the framework's message map would: commands by
// their id (low word), timers, device changes, and closing as the Cancel command.
void DispatchToDialog(IDialogClient& dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

} // namespace qvz
