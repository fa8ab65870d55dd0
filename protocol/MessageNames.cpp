/*
 * Looks up a command and sub-command pair in one table of requests. A reply is found through its
 * request: FindReply takes hex 40 off the sub-command and runs the same search. The public
 * functions pick a field from the row found, or fall back to an empty view or false.
 */
#include "protocol/MessageNames.h"

namespace qvz {

namespace {

struct MessageName {
    uint8_t command;
    uint8_t subCommand; // the request's; its reply's is 40 more
    // Views of string literals, so what RequestName and ReplyName hand out stays valid for the
    // whole run.
    std::string_view request;
    std::string_view reply;
    bool replyHasStatus;
};

constexpr MessageName kNames[] = {
    {0x00, 0x02, "Model request", "Model name reply", false},
    {0x00, 0x00, "Update mode on request", "Update mode on reply", false},
    {0x00, 0x01, "Update mode off request", "Update mode off reply", false},
    {0x05, 0x00, "Baud rate up request", "Baud rate up reply", true},
    {0x05, 0x01, "Baud rate reset request", "Baud rate reset reply", true},
    {0x01, 0x01, "Set update device request", "Set update device reply", true},
    {0x01, 0x02, "Block header request", "Block header reply", true},
    {0x03, 0x00, "Data packet", "Packet reply", true},
    {0x04, 0x01, "Write block request", "Write block reply", true},
    {0x04, 0x02, "Block checksum request", "Block checksum reply", true},
    {0x03, 0x01, "Area read request", "Area data reply", false},
};

const MessageName* FindRequest(uint8_t command, uint8_t subCommand) {
    for (const MessageName& name : kNames) {
        if (name.command == command && name.subCommand == subCommand) {
            return &name;
        }
    }
    return nullptr;
}

// Below 40 the subtraction would wrap, 01 becoming C1, so such a pair is no reply. 03 40 leads to
// row 03 00, "Packet reply".
const MessageName* FindReply(uint8_t command, uint8_t subCommand) {
    return subCommand >= 0x40 ? FindRequest(command, static_cast<uint8_t>(subCommand - 0x40))
                              : nullptr;
}

} // namespace

std::string_view RequestName(uint8_t command, uint8_t subCommand) {
    const MessageName* name = FindRequest(command, subCommand);
    return name != nullptr ? name->request : std::string_view();
}

std::string_view ReplyName(uint8_t command, uint8_t subCommand) {
    const MessageName* name = FindReply(command, subCommand);
    return name != nullptr ? name->reply : std::string_view();
}

// False covers both an unknown pair and a reply without a status byte, such as 03 41.
bool ReplyHasStatus(uint8_t command, uint8_t subCommand) {
    const MessageName* name = FindReply(command, subCommand);
    return name != nullptr && name->replyHasStatus;
}

} // namespace qvz
