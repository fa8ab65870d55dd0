#include "protocol/Checksums.h"
#include "protocol/Replies.h"

namespace qvz {

size_t DecodeAreaReply(const uint8_t* msg, size_t n, uint8_t* area, bool* intact) {
    if (intact != nullptr) {
        *intact = true;
    }
    constexpr size_t kBodyStart = 7;
    size_t end = kBodyStart;
    while (end < n && msg[end] != kSysExEnd) {
        ++end;
    }
    if (end <= kBodyStart) {
        return 0;
    }
    // The byte before the F7 is the checksum; data never reaches it, so nothing past the F7
    // is read.
    const size_t checksumPos = end - 1;
    size_t p = kBodyStart;
    size_t i = 0;
    uint32_t sum = 0;
    bool wellFormed = true;
    while (p < checksumPos) {
        if (i == kAreaBufferSize) {
            wellFormed = false;
            break;
        }
        uint8_t top = msg[p++];
        if (p == checksumPos) {
            wellFormed = false; // a group without data: the packing never makes one
            break;
        }
        for (int k = 0; k < 7 && p < checksumPos && i < kAreaBufferSize; ++k) {
            top = static_cast<uint8_t>(top << 1);
            const uint8_t d = msg[p++];
            area[i++] = (top & 0x80) ? static_cast<uint8_t>(d | 0x80) : d;
            sum += d;
        }
    }
    const uint8_t checksum = msg[checksumPos];
    const bool sound = wellFormed && checksum <= 0x7F && AreaChecksumOk(sum, checksum);
    if (i > 0 && !sound) {
        area[0] = static_cast<uint8_t>(~area[0]);
    }
    if (intact != nullptr) {
        *intact = sound;
    }
    return i;
}

} // namespace qvz
