#pragma once

#include "protocol/Checksums.h"
#include "protocol/HexText.h"
#include "protocol/Protocol.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qvz {

// Builders of the eleven requests. Each writes the whole message, F0 to F7, to `out` and
// returns its length. `out` must hold the message (kMaxPacketBytes covers every one).
size_t BuildModelRequest(uint8_t* out);                            // 8 bytes
size_t BuildModeOnRequest(std::string_view keyword, uint8_t* out); // 8 + keyword (<= 44)
size_t BuildModeOffRequest(uint8_t* out);                          // 8
size_t BuildBaudUpRequest(uint8_t* out);                           // 8
size_t BuildBaudResetRequest(uint8_t* out);                        // 8
size_t BuildWriteBlockRequest(uint8_t* out);                       // 8
size_t BuildSetDeviceRequest(uint32_t deviceIndex, uint8_t* out);  // 9, low 8 bits sent
size_t BuildBlockHeaderRequest(uint32_t address, uint32_t length, uint8_t* out); // 24
size_t BuildBlockChecksumRequest(uint32_t address, uint32_t length, uint32_t blockSum,
                                 uint8_t* out);                               // 28
size_t BuildAreaReadRequest(uint32_t address, uint32_t length, uint8_t* out); // 20

// The Data packet. `next()` yields the next data byte (0..255) or -1 when none is left; at
// most `planned` bytes are taken. Positions 7..10 carry `planned` even when fewer bytes came.
// `out` must hold 21 + planned + ceil(planned / 7) bytes. Returns the packet's length.
template <class ByteSource>
size_t BuildDataPacket(uint32_t planned, uint32_t offset, ByteSource&& next, uint8_t* out) {
    WriteMessageHead(kCmdData, 0x00, out);
    size_t pos = 19; // the first top-bits byte
    size_t topPos = pos++;
    uint8_t top = 0;
    uint8_t mask = 0x40;
    uint32_t taken = 0;
    while (taken < planned) {
        const int b = next();
        if (b < 0) {
            break;
        }
        ++taken;
        if (b & 0x80) {
            top |= mask;
        }
        out[pos++] = static_cast<uint8_t>(b & 0x7F);
        mask >>= 1;
        if (mask == 0) {
            out[topPos] = top;
            topPos = pos++;
            top = 0;
            mask = 0x40;
        }
    }
    if (mask == 0x40) {
        pos = topPos; // the group kept for the next byte has none: give its place back
    } else {
        out[topPos] = top;
    }
    WriteHex4(planned, out + 7);
    WriteHex8(offset, out + 11);
    out[pos] = PacketChecksum(out + 7, pos - 7);
    out[pos + 1] = kSysExEnd;
    return pos + 2;
}

} // namespace qvz
