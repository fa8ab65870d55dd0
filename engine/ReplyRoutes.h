#pragma once

#include "engine/EngineEvents.h"

#include <cstdint>

namespace qvz {

// Which reply becomes which event, by its command and sub-command bytes (positions 5 and 6).
struct ReplyRoute {
    uint8_t command;
    uint8_t subCommand;
    uint32_t event;
};

inline constexpr ReplyRoute kReplyRoutes[] = {
    {0x00, 0x40, EV_ACK_MODE_ON}, {0x00, 0x41, EV_ACK_MODE_OFF},     {0x00, 0x42, EV_MODEL_NAME},
    {0x01, 0x41, EV_ACK_DEVICE},  {0x01, 0x42, EV_ACK_BLOCK_HEADER}, {0x03, 0x40, EV_ACK_PACKET},
    {0x03, 0x41, EV_AREA_DATA},   {0x04, 0x41, EV_ACK_WRITE_BLOCK},  {0x04, 0x42, EV_BLOCK_SUM},
    {0x05, 0x40, EV_ACK_BAUD_UP}, {0x05, 0x41, EV_ACK_BAUD_RESET},
};

// An event that a classified reply was posted with: its handler reads that reply.
constexpr bool IsReplyEvent(uint32_t id) {
    for (const ReplyRoute& route : kReplyRoutes) {
        if (route.event == id) {
            return true;
        }
    }
    return false;
}

} // namespace qvz
