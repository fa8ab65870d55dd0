#include "midi/virtual/InputSplitter.h"

namespace qvz {

namespace {

// Data bytes a message of this status carries.
size_t DataCount(uint8_t status) {
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
        return 1;
    case 0xF0:
        return status == 0xF2 ? 2 : (status == 0xF1 || status == 0xF3) ? 1 : 0;
    default:
        return 2;
    }
}

InputPiece Short(uint8_t status, const uint8_t* data, size_t count) {
    InputPiece piece;
    piece.kind = InputPiece::Kind::Short;
    piece.shortMessage = status;
    for (size_t i = 0; i < count; ++i) {
        piece.shortMessage |= uint32_t{data[i]} << (8 * (i + 1));
    }
    return piece;
}

} // namespace

void InputSplitter::Split(const uint8_t* bytes, size_t length, std::vector<InputPiece>& pieces) {
    if (m_inSysEx) {
        m_sysEx.reserve(length); // the rest of a SysEx the last delivery left open
    }
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = bytes[i];
        if (b >= 0xF8) {
            pieces.push_back(Short(b, nullptr, 0));
        } else if (b == 0xF0) {
            EndSysEx(pieces);
            m_status = 0;
            m_have = 0;
            m_inSysEx = true;
            m_sysEx.reserve(length - i); // at most the rest of this delivery
            m_sysEx.push_back(b);
        } else if (b == 0xF7) {
            if (m_inSysEx) {
                m_sysEx.push_back(b);
                EndSysEx(pieces);
            }
        } else if (b >= 0x80) {
            EndSysEx(pieces);
            StartStatus(b, pieces);
        } else if (m_inSysEx) {
            m_sysEx.push_back(b);
        } else {
            Data(b, pieces);
        }
    }
    // The rest of an open SysEx comes in the next delivery; its first part goes now.
    if (!m_sysEx.empty()) {
        InputPiece piece;
        piece.bytes = std::move(m_sysEx);
        pieces.push_back(std::move(piece));
        m_sysEx.clear();
    }
}

bool InputSplitter::TakeWholeSysEx(const uint8_t* bytes, size_t length) {
    if (m_inSysEx || length < 2 || bytes[0] != 0xF0 || bytes[length - 1] != 0xF7) {
        return false;
    }
    for (size_t i = 1; i + 1 < length; ++i) {
        if (bytes[i] >= 0x80) {
            return false;
        }
    }
    m_status = 0; // as the F0 leaves it
    m_have = 0;
    return true;
}

void InputSplitter::EndSysEx(std::vector<InputPiece>& pieces) {
    if (!m_sysEx.empty()) {
        InputPiece piece;
        piece.bytes = std::move(m_sysEx);
        pieces.push_back(std::move(piece));
        m_sysEx.clear();
    }
    m_inSysEx = false;
}

void InputSplitter::StartStatus(uint8_t status, std::vector<InputPiece>& pieces) {
    m_have = 0;
    if (status == 0xF4 || status == 0xF5) { // undefined: dropped, and no status runs on
        m_status = 0;
        return;
    }
    m_status = status;
    if (DataCount(status) == 0) {
        pieces.push_back(Short(status, nullptr, 0));
        m_status = 0;
    }
}

void InputSplitter::Data(uint8_t value, std::vector<InputPiece>& pieces) {
    if (m_status == 0) {
        return; // no status to belong to
    }
    m_data[m_have++] = value;
    if (m_have < DataCount(m_status)) {
        return;
    }
    pieces.push_back(Short(m_status, m_data, m_have));
    m_have = 0;
    if (m_status >= 0xF0) { // system common messages set no running status
        m_status = 0;
    }
}

} // namespace qvz
