#pragma once

#include <cstdint>
#include <string>

namespace qvz {

// The platform's text for an error code (GetLastError), in UTF-8, without the trailing line
// break that the platform's texts carry.
std::string SystemErrorText(uint32_t errorCode);

} // namespace qvz
