#include "engine/ReplyAssembler.h"

namespace qvz {

bool ReplyAssembler::Push(uint8_t byte) {
    if (byte == 0xF0) {
        m_buffer[0] = byte;
        m_length = 1;
        m_inReply = true;
        return false;
    }
    if (byte >= 0xF8) {
        return false; // real-time bytes may stand anywhere
    }
    if (!m_inReply) {
        return false;
    }
    if (byte >= 0x80 && byte != 0xF7) {
        m_inReply = false; // a status byte ends an unfinished SysEx
        m_length = 0;
        return false;
    }
    if (m_length == kMaxReplyBytes) {
        m_inReply = false; // longer than any reply the installer accepts
        m_length = 0;
        return false;
    }
    m_buffer[m_length++] = byte;
    if (byte == 0xF7) {
        m_inReply = false;
        return true;
    }
    return false;
}

} // namespace qvz
