#pragma once

#include <cstdint>

namespace qvz {

class CInstallerDlg;

// Reads the next argument token of the line, trims it and parses it as a hex number.
// Returns the token result (TOKEN_END, TOKEN_COMMA or TOKEN_EOL).
int ReadHexArgument(CInstallerDlg& dlg, uint32_t& value);

} // namespace qvz
