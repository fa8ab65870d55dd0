#pragma once

#include "instrument/RequestKind.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvz {

// What can go wrong between the installer and the instrument, like a bad cable or a busy port.
enum class FaultKind : uint8_t {
    RequestCorrupt, // one byte of a request XORed on its way to the instrument
    ReplyDrop,      // the answer never arrives
    ReplyDelay,     // the answer comes late, within the reply budget
    ReplyLate,      // the answer comes after the reply budget has run out
    ReplyDuplicate, // the answer comes twice, in one buffer or later
    ReplySplit,     // the answer comes in several input buffers, some ms apart
    ReplyMerge,     // the answer is held back and comes in one buffer with the next one
    ReplyCorrupt,   // one byte of the answer XORed
    StatusResend,   // a packet's answer says 02
    StatusFailure,  // a status answer says failure
    Foreign,        // foreign SysEx, stray bytes or an overlong message next to the answer
    RealTime,       // MIDI real-time bytes inside the answer
    ShortMessage,   // a short message (data, error or more-data notice) from the driver
    Unplug,         // both ports vanish, perhaps to return later
    ReplyVariant,   // the answer as the installer must also take it: any 5x in byte 2, any
                    // byte 4, data bytes behind the status byte
    DeviceChange,   // the system's device list changes (another device), the ports stay
};
inline constexpr size_t kFaultKindCount = 16;

std::string_view FaultKindName(FaultKind kind);

// The chance of each fault, in thousandths, per request (or per answer).
struct FaultRates {
    std::array<uint16_t, kFaultKindCount> perMille{};
    uint16_t& operator[](FaultKind kind) { return perMille[static_cast<size_t>(kind)]; }
    uint16_t operator[](FaultKind kind) const { return perMille[static_cast<size_t>(kind)]; }
    bool None() const;
};

// Why a fault may pass every check the protocol has: the protocol cannot tell such a run from
// a good one, so a false success after it is not the installer's fault.
enum class Blind : uint8_t {
    None,
    DeviceRequest, // the Set update device request has no checksum: another device is chosen
    AreaRequest,   // the Area read request has no checksum: another area is read
    ReplyStatus,   // a status reply has no checksum: failure turned into success
    AreaTopBits,   // the area checksum leaves out the top-bits bytes (and dropped real-time)
    StaleReply,    // replies carry no sequence number: an old or foreign one taken as new
};
inline constexpr size_t kBlindCount = 6;

std::string_view BlindName(Blind blind);

struct AppliedFault {
    uint64_t t = 0;
    FaultKind kind = FaultKind::ReplyDrop;
    RequestKind request = RequestKind::Unknown; // the request answered or carried
    uint32_t number = 0;                        // the n-th request of its kind, from 1
    std::string detail;
    Blind blind = Blind::None;
    // The protocol recovers from it by itself: the run must still complete.
    bool benign = false;
    // The installer's message in progress when it was applied (its place among the run's
    // messages, from 0), and for a damaged Set update device request the device the
    // instrument was given.
    size_t message = kNoMessage;
    int device = -1;
    static constexpr size_t kNoMessage = SIZE_MAX;
};

// One line: time, kind, request, detail, and why it may be invisible.
std::string DescribeFault(const AppliedFault& fault);

} // namespace qvz
