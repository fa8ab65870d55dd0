#pragma once

#include <cstddef>
#include <cstdint>

namespace qvz {

inline constexpr uint8_t kMakerId = 0x7D;

inline constexpr uint8_t kSysExStart = 0xF0;
inline constexpr uint8_t kSysExEnd = 0xF7;

inline constexpr uint32_t kPacketSize = 2450;   // data bytes in a full Data packet
inline constexpr size_t kMaxPacketBytes = 2821; // a full Data packet on the wire
inline constexpr size_t kMaxKeywordLength = 44; // the longest KEYWORD text a request carries
inline constexpr size_t kMaxModeOnBytes = 52;
inline constexpr size_t kAreaBufferSize =
    4096; // decoded area bytes the installer keeps (m_areaBuffer)
inline constexpr size_t kMaxAreaBytes = 3576; // the most one Area data reply carries
inline constexpr size_t kMaxModelNameLength = 104;
// The longest reply the installer takes: its reply buffer (m_replyBuffer) and the assembler's.
inline constexpr size_t kMaxReplyBytes = 4096;

// Command and sub-command bytes (positions 5 and 6).
inline constexpr uint8_t kCmdMode = 0x00;
inline constexpr uint8_t kCmdDevice = 0x01;
inline constexpr uint8_t kCmdData = 0x03;
inline constexpr uint8_t kCmdWrite = 0x04;
inline constexpr uint8_t kCmdBaud = 0x05;

// Status bytes (position 7) of the status replies.
inline constexpr uint8_t kStatusOk = 0x01;
inline constexpr uint8_t kStatusResend = 0x02;

// The seven bytes every message begins with, in either direction: F0 kMakerId 50 03 00,
// command, sub-command. Returns 7, the position of the body.
inline size_t WriteMessageHead(uint8_t command, uint8_t subCommand, uint8_t* out) {
    out[0] = kSysExStart;
    out[1] = kMakerId;
    out[2] = 0x50;
    out[3] = 0x03;
    out[4] = 0x00;
    out[5] = command;
    out[6] = subCommand;
    return 7;
}

} // namespace qvz
