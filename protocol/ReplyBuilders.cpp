/*
 * Writes whole replies into the caller's buffer: the seven-byte head, then the body at the
 * position the head returned, then F7.
 */
#include "protocol/Checksums.h"
#include "protocol/Replies.h"
#include "protocol/SevenBit.h"

namespace qvz {

size_t BuildStatusReply(uint8_t command, uint8_t subCommand, uint8_t status, uint8_t* out) {
    size_t pos = WriteMessageHead(command, subCommand, out);
    out[pos++] = status;
    out[pos] = kSysExEnd;
    return pos + 1;
}

size_t BuildModelReply(const std::string& model, uint8_t* out) {
    size_t pos = WriteMessageHead(kCmdMode, 0x42, out);
    for (const char c : model) {
        out[pos++] = static_cast<uint8_t>(c);
    }
    out[pos] = kSysExEnd;
    return pos + 1;
}

size_t BuildAreaDataReply(const uint8_t* data, size_t n, uint8_t* out) {
    size_t pos = WriteMessageHead(kCmdData, 0x41, out);
    pos += Pack7(data, n, out + pos);
    // Counts the low seven bits as Pack7 sends them, without the top-bits bytes, which is the sum
    // DecodeAreaReply forms. Data 80 01 sums to 1, so the checksum is 7F.
    uint32_t sevenBitSum = 0;
    for (size_t i = 0; i < n; ++i) {
        sevenBitSum += data[i] & 0x7F;
    }
    out[pos++] = AreaChecksum(sevenBitSum);
    out[pos] = kSysExEnd;
    return pos + 1;
}

} // namespace qvz
