#pragma once

#include "instrument/RequestKind.h"
#include "protocol/Protocol.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvz {

// How closely the instrument looks at what it receives. Strict is what a real device does;
// Lenient takes any request the installer's own reply test would take, for tests that need a
// forgiving peer.
enum class Checking : uint8_t { Strict, Lenient };

// The instrument's verdict on one request: the status it answers, or no answer at all, and
// for anything but success the reason, which the instrument logs.
struct Verdict {
    uint8_t status = kStatusOk;
    bool silent = false;
    std::string reason;

    bool Accepted() const { return status == kStatusOk && !silent; }
    static Verdict Ok() { return {}; }
    static Verdict Refuse(std::string why) { return {0x00, false, std::move(why)}; }
    static Verdict AskAgain(std::string why) { return {kStatusResend, false, std::move(why)}; }
    static Verdict NoAnswer(std::string why) { return {0x00, true, std::move(why)}; }
};

// The form every request must have, whatever the instrument's state: the fixed bytes of the
// head (50 at position 2, 00 at position 4: a device does not answer what is not addressed
// to it in its own format), no body on the bodiless requests, a keyword that fits and is 7-bit
// text. Strict checks only; Ok for anything the form leaves to the request's own handler.
Verdict CheckRequestForm(RequestKind kind, const uint8_t* msg, size_t n);

// A Data packet as the instrument reads it.
struct DataPacket {
    uint32_t planned = 0; // the count in positions 7..10
    uint32_t offset = 0;  // within the block
    size_t count = 0;     // data bytes it carries
    uint8_t data[kPacketSize];
};

// Reads a Data packet: damage on the wire (a failed checksum, a byte above 7F) asks for the
// packet again; a packet intact but malformed (no hex text, a planned count outside 1..2450,
// more bytes than planned, a group without data, and in strict checking top bits set for
// places a short group does not fill) is refused.
Verdict ReadDataPacket(const uint8_t* msg, size_t n, Checking checking, DataPacket& packet);

} // namespace qvz
