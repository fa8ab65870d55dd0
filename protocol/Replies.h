#pragma once

#include "protocol/Protocol.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvz {

// Frame test: F0, kMakerId, (byte 2 AND F0) = 50, 03. False for fewer than 4 bytes.
bool PassesFrameTest(const uint8_t* msg, size_t n);

// Readers of an accepted reply; -1 when the reply is too short to hold the byte.
int ReplyCommand(const uint8_t* msg, size_t n);    // position 5
int ReplySubCommand(const uint8_t* msg, size_t n); // position 6
int ReplyStatus(const uint8_t* msg, size_t n);     // position 7

// The model text: positions 7 up to the first F7 (or the end of the bytes), at most 104.
std::string ReadModelText(const uint8_t* msg, size_t n);

// Decodes an Area data reply into `area` (kAreaBufferSize bytes) from index 0. Reads only
// msg[0..n) and never past the reply's F7 (the first F7 from position 7; without one, the end
// of the bytes ends the reply); the byte before it is the area checksum. Writes at most
// kAreaBufferSize bytes; a group without data ends the decode. A failed area checksum
// complements the first decoded byte, and so does a malformed reply (a group without data,
// more data than kAreaBufferSize, a checksum byte above 7F), so it never passes for intact.
// Returns the number of bytes decoded (0 leaves `area` untouched); `intact`, when given, tells
// whether the checksum held and the reply was well formed (true for a reply with no data).
size_t DecodeAreaReply(const uint8_t* msg, size_t n, uint8_t* area, bool* intact = nullptr);

// Device side: builders of the replies. Each returns the length written to `out`.
// `subCommand` is the reply's own (the request's plus 40).
size_t BuildStatusReply(uint8_t command, uint8_t subCommand, uint8_t status, uint8_t* out);
size_t BuildModelReply(const std::string& model, uint8_t* out);         // out: 8 + model length
size_t BuildAreaDataReply(const uint8_t* data, size_t n, uint8_t* out); // 9 + PackedSize(n)

} // namespace qvz
