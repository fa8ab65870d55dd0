/*
 * Tests and reads received replies, checking each position against the length before touching it.
 */
#include "protocol/Replies.h"

namespace qvz {

namespace {
// A byte reads as 0 to 255, so -1 cannot be mistaken for one.
int ByteAt(const uint8_t* msg, size_t n, size_t pos) {
    return pos < n ? msg[pos] : -1;
}
} // namespace

bool PassesFrameTest(const uint8_t* msg, size_t n) {
    // The length test comes first so that a short message is not read past its end; byte 2 may be
    // 50 to 5F.
    return n >= 4 && msg[0] == kSysExStart && msg[1] == kMakerId && (msg[2] & 0xF0) == 0x50 &&
           msg[3] == 0x03;
}

int ReplyCommand(const uint8_t* msg, size_t n) {
    return ByteAt(msg, n, 5);
}

int ReplySubCommand(const uint8_t* msg, size_t n) {
    return ByteAt(msg, n, 6);
}

int ReplyStatus(const uint8_t* msg, size_t n) {
    return ByteAt(msg, n, 7);
}

std::string ReadModelText(const uint8_t* msg, size_t n) {
    std::string text;
    for (size_t pos = 7; pos < n && msg[pos] != kSysExEnd && text.size() < kMaxModelNameLength;
         ++pos) {
        text.push_back(static_cast<char>(msg[pos]));
    }
    return text;
}

} // namespace qvz
