/*
 * Builds request messages in the caller's buffer. Each gets the common head, a body that may be
 * empty, and a closing F7. Addresses, lengths and block sums travel as hexadecimal digits, whose
 * bytes stay below 80 as SysEx data must.
 */
#include "protocol/Requests.h"

namespace qvz {

namespace {
// For requests without a body: F7 lands at position 7, so the length is 8.
size_t BuildBare(uint8_t command, uint8_t subCommand, uint8_t* out) {
    const size_t pos = WriteMessageHead(command, subCommand, out);
    out[pos] = kSysExEnd;
    return pos + 1;
}
} // namespace

size_t BuildModelRequest(uint8_t* out) {
    return BuildBare(kCmdMode, 0x02, out);
}

size_t BuildModeOnRequest(std::string_view keyword, uint8_t* out) {
    size_t pos = WriteMessageHead(kCmdMode, 0x00, out);
    for (const char c : keyword) {
        out[pos++] = static_cast<uint8_t>(c);
    }
    out[pos] = kSysExEnd;
    return pos + 1;
}

size_t BuildModeOffRequest(uint8_t* out) {
    return BuildBare(kCmdMode, 0x01, out);
}

size_t BuildBaudUpRequest(uint8_t* out) {
    return BuildBare(kCmdBaud, 0x00, out);
}

size_t BuildBaudResetRequest(uint8_t* out) {
    return BuildBare(kCmdBaud, 0x01, out);
}

size_t BuildWriteBlockRequest(uint8_t* out) {
    return BuildBare(kCmdWrite, 0x01, out);
}

size_t BuildSetDeviceRequest(uint32_t deviceIndex, uint8_t* out) {
    size_t pos = WriteMessageHead(kCmdDevice, 0x01, out);
    out[pos++] = static_cast<uint8_t>(deviceIndex & 0xFF);
    out[pos] = kSysExEnd;
    return pos + 1;
}

size_t BuildBlockHeaderRequest(uint32_t address, uint32_t length, uint8_t* out) {
    size_t pos = WriteMessageHead(kCmdDevice, 0x02, out);
    // Address at 7 to 14, length at 15 to 22, F7 at 23: 24 bytes.
    WriteHex8(address, out + pos);
    WriteHex8(length, out + pos + 8);
    pos += 16;
    out[pos] = kSysExEnd;
    return pos + 1;
}

size_t BuildBlockChecksumRequest(uint32_t address, uint32_t length, uint32_t blockSum,
                                 uint8_t* out) {
    size_t pos = WriteMessageHead(kCmdWrite, 0x02, out);
    WriteHex8(address, out + pos);
    WriteHex8(length, out + pos + 8);
    // Only the low 16 bits of the sum are sent: 00012345 goes out as "2345".
    WriteHex4(blockSum, out + pos + 16);
    pos += 20;
    out[pos] = kSysExEnd;
    return pos + 1;
}

size_t BuildAreaReadRequest(uint32_t address, uint32_t length, uint8_t* out) {
    size_t pos = WriteMessageHead(kCmdData, 0x01, out);
    // Here the length comes first and has four digits, so it must fit in 16 bits; the address
    // follows at position 11.
    WriteHex4(length, out + pos);
    WriteHex8(address, out + pos + 4);
    pos += 12;
    out[pos] = kSysExEnd;
    return pos + 1;
}

} // namespace qvz
