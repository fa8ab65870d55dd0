#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvz {

// Numbers and bytes as the log, the tools and the checks show them: upper-case hexadecimal.

// At least `minDigits` digits, zeros in front.
std::string HexNumber(uint64_t value, int minDigits = 1);

// Two digits a byte, nothing between them.
std::string HexBytes(const uint8_t* bytes, size_t length);
void AppendHexBytes(std::string& out, const uint8_t* bytes, size_t length);

} // namespace qvz
