#include "instrument/RequestForm.h"

#include "protocol/Checksums.h"
#include "protocol/HexText.h"
#include "protocol/SevenBit.h"
#include "text/HexNumbers.h"

#include <algorithm>

namespace qvz {

namespace {
// 7 head bytes, 4 hex digits of planned count and 8 of offset come first: 7 + 4 + 8 = 19.
constexpr size_t kPacketDataStart = 19;
constexpr size_t kPacketOverhead = 21; // head, counts, checksum, F7
constexpr size_t kBodilessBytes = 8;

bool Bodiless(RequestKind kind) {
    switch (kind) {
    case RequestKind::Model:
    case RequestKind::ModeOff:
    case RequestKind::BaudUp:
    case RequestKind::BaudReset:
    case RequestKind::Write:
        return true;
    default:
        return false;
    }
}

// The wire bytes of the last group, which may hold fewer than seven data bytes: its top-bits
// byte may carry bits only for the places it fills.
bool UnusedTopBitsClear(const uint8_t* packed, size_t packedBytes) {
    // For 11 packed bytes the last group starts at 10 / 8 * 8 = 8 and fills 2 places; the mask is
    // then 0x7F & ~0x1F = 0x60, the first place having the highest bit. packedBytes must not be 0,
    // or the subtraction wraps.
    const size_t lastGroup = (packedBytes - 1) / 8 * 8;
    const size_t filled = packedBytes - lastGroup - 1;
    const uint8_t usedMask = static_cast<uint8_t>(0x7F & ~(0x7F >> filled));
    return (packed[lastGroup] & ~usedMask) == 0;
}
} // namespace

Verdict CheckRequestForm(RequestKind kind, const uint8_t* msg, size_t n) {
    if (msg[2] != 0x50) {
        return Verdict::NoAnswer("position 2 is " + HexNumber(msg[2], 2) + ", not 50");
    }
    if (msg[4] != 0x00) {
        return Verdict::NoAnswer("position 4 is " + HexNumber(msg[4], 2) + ", not 00");
    }
    if (Bodiless(kind) && n != kBodilessBytes) {
        std::string why =
            std::to_string(n - kBodilessBytes) + " body bytes on a request that has none";
        // The model reply carries no status to refuse with.
        return kind == RequestKind::Model ? Verdict::NoAnswer(std::move(why))
                                          : Verdict::Refuse(std::move(why));
    }
    if (kind == RequestKind::ModeOn) {
        const size_t keywordBytes = n - kBodilessBytes;
        if (keywordBytes > kMaxKeywordLength) {
            return Verdict::Refuse("a keyword of " + std::to_string(keywordBytes) +
                                   " bytes, more than 44");
        }
        const uint8_t* high =
            std::find_if(msg + 7, msg + n - 1, [](uint8_t b) { return b > 0x7F; });
        if (high != msg + n - 1) {
            return Verdict::Refuse("keyword byte " + HexNumber(*high, 2) + " is no 7-bit byte");
        }
    }
    return Verdict::Ok();
}

Verdict ReadDataPacket(const uint8_t* msg, size_t n, Checking checking, DataPacket& packet) {
    if (n < kPacketOverhead) {
        return Verdict::Refuse("a packet of " + std::to_string(n) + " bytes is too short");
    }
    const size_t checksumPos = n - 2;
    const uint8_t* checked = msg + 7;
    // Damage is looked for before the counts are read, so that a digit changed on the wire leads
    // to a resend and not to a refusal. The range takes in the checksum byte too.
    if (std::any_of(checked, msg + checksumPos + 1, [](uint8_t b) { return b > 0x7F; })) {
        return Verdict::AskAgain("damaged: a byte above 7F");
    }
    if (PacketChecksum(checked, checksumPos - 7) != msg[checksumPos]) {
        return Verdict::AskAgain("damaged: the packet checksum fails");
    }
    // packet is filled as the reading goes on, so its fields count only when the verdict is Ok.
    if (!ReadHexText(msg + 7, 4, packet.planned) || !ReadHexText(msg + 11, 8, packet.offset)) {
        return Verdict::Refuse("the counts are no hex text");
    }
    if (packet.planned == 0 || packet.planned > kPacketSize) {
        return Verdict::Refuse("a planned count of " + std::to_string(packet.planned));
    }
    const size_t packedBytes = checksumPos - kPacketDataStart;
    if (packedBytes > PackedSize(packet.planned)) {
        return Verdict::Refuse("more data than the planned " + std::to_string(packet.planned));
    }
    const uint8_t* packed = msg + kPacketDataStart;
    packet.count = Unpack7(packed, packedBytes, packet.data, kPacketSize);
    if (PackedSize(packet.count) != packedBytes) {
        return Verdict::Refuse("a group without data");
    }
    if (packet.count > packet.planned) {
        return Verdict::Refuse(std::to_string(packet.count) + " data bytes, planned " +
                               std::to_string(packet.planned));
    }
    // The count test also keeps an empty packet away from UnusedTopBitsClear.
    if (checking == Checking::Strict && packet.count > 0 &&
        !UnusedTopBitsClear(packed, packedBytes)) {
        return Verdict::Refuse("top bits set for places the last group does not fill");
    }
    return Verdict::Ok();
}

} // namespace qvz
