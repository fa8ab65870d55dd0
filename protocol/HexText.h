#pragma once

#include <cstdint>
#include <string>

namespace qvz {

// Eight upper-case hexadecimal digits, most significant first.
void WriteHex8(uint32_t value, uint8_t* out);
// The last four of those digits: the low 16 bits.
void WriteHex4(uint32_t value, uint8_t* out);
std::string HexText8(uint32_t value);
std::string HexText4(uint32_t value);

// Device side: reads `digits` hex-text characters (upper case only, as the installer writes
// them). False on any other character.
bool ReadHexText(const uint8_t* in, int digits, uint32_t& value);

// Text of the tools (fault plans, the peer bridge): the value of one hexadecimal digit in
// either case; -1 for any other character.
int HexDigitValue(char c);

} // namespace qvz
