#pragma once

#include <cstdint>

namespace qvz {

class CInstallerDlg;

// Reads the next argument token of the line, trims it and parses it as a hex number.
// Returns the token result (TOKEN_END, TOKEN_COMMA or TOKEN_EOL).
int ReadHexArgument(CInstallerDlg& dlg, uint32_t& value);

// Slot numbers name one of the 50 slots; anything larger is a script error.
constexpr bool IsSlotNumber(uint32_t slot) {
    return slot < 50;
}

} // namespace qvz
