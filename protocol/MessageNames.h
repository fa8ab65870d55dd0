#pragma once

#include <cstdint>
#include <string_view>

namespace qvz {

// The names of the eleven requests and their replies by command and sub-command byte
// ("Block header request", "Packet reply"); empty for a pair that is none of them.
std::string_view RequestName(uint8_t command, uint8_t subCommand);
std::string_view ReplyName(uint8_t command, uint8_t subCommand);

// Whether the reply of this pair carries a status byte at position 7.
bool ReplyHasStatus(uint8_t command, uint8_t subCommand);

} // namespace qvz
