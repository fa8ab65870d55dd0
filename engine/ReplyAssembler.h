#pragma once

#include "protocol/Protocol.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace qvz {

// Assembles SysEx replies from received bytes across any number of drains. A reply starts at
// every F0 and ends at its F7; bytes outside a reply are dropped, and so is a reply that grows
// past kMaxReplyBytes or is cut by another status byte. Real-time bytes (F8..FF) are passed over.
class ReplyAssembler {
public:
    // True when `byte` completed a reply; Data()/Length() then hold it until the next Push.
    bool Push(uint8_t byte);

    const uint8_t* Data() const { return m_buffer.data(); }
    size_t Length() const { return m_length; }

private:
    std::array<uint8_t, kMaxReplyBytes> m_buffer{};
    size_t m_length = 0;
    bool m_inReply = false;
};

} // namespace qvz
