#pragma once

#include "instrument/RequestKind.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvz {

enum class FaultAction : uint8_t {
    Drop,           // no answer; the request is still carried out
    Status,         // the answer is a status reply with `value` as its status byte
    Resend,         // packet only: status 02 to this packet and its next `value` - 1 receptions
    Corrupt,        // the answer's byte at position `value` XOR `mask`
    Delay,          // `value` ms later
    Split,          // input buffers cut at `value` and `cuts`, `stepMs` apart
    Merge,          // held back, then delivered in one buffer with the next answer
    Unplug,         // both ports vanish `value` ms after the request
    Replug,         // both ports return `value` ms after the request
    Extend,         // `bytes` added to the answer in front of its last byte
    Duplicate,      // the answer again: in the same buffer (`value` 0) or `value` ms later
    Insert,         // byte `mask` into the delivery at position `value`
    Before,         // `bytes` in the same buffer ahead of the answer
    After,          // `bytes` in the same buffer behind the answer
    RequestCorrupt, // the request's byte at position `value` XOR `mask`, before it is received
    DeviceChange,   // the system's device list changes `value` ms after the request
    ShortData,      // a short message `word` (MIM_DATA) `value` ms after the request
    ShortError,     // the same as MIM_ERROR
    ShortMore,      // the same as MIM_MOREDATA
};

struct FaultRule {
    FaultRule() = default;
    FaultRule(RequestKind k, uint32_t n, FaultAction a, uint32_t v = 0, uint8_t m = 0)
        : kind(k), nth(n), action(a), value(v), mask(m) {}

    RequestKind kind = RequestKind::Model;
    uint32_t nth = 0; // the n-th request of `kind` received, from 1; 0 aims at every one
    FaultAction action = FaultAction::Drop;
    uint32_t value = 0;
    uint8_t mask = 0;
    std::vector<uint32_t> cuts; // Split: the cuts after the first, ascending
    uint32_t stepMs = 0;        // Split: between one buffer and the next
    uint32_t word = 0;          // Short*: the packed bytes
    std::vector<uint8_t> bytes; // Extend, Before, After
    bool atStart = false;       // from the start of the run rather than at a request
    bool operator==(const FaultRule&) const = default;
};

struct FaultPlan {
    std::vector<FaultRule> rules;
    bool operator==(const FaultPlan&) const = default;
};

// The text form, as the tools' --help prints it.
inline constexpr std::string_view kFaultPlanGrammar =
    R"(A fault plan is a list of rules separated by commas (blanks around a rule are ignored):
  KIND#N:ACTION   aims at the N-th request of KIND received, counted from 1
  KIND#*:ACTION   aims at every request of KIND
  start:ACTION    from the start of the run: unplug, replug, device-change and short-* only
KIND is one of: model mode-on mode-off baud-up baud-reset device header packet write sum area
ACTION is one of (MS, N, K and P decimal; HH two hexadecimal digits; HEX hexadecimal bytes):
  drop          no answer (the request is still carried out)
  status=HH     answer with status byte HH in place of the usual answer
  resend=K      packet only: answer 02 to this packet and to its next K-1 repeats, then accept
                the one after them (repeats are not aimed at again, even by #*)
  corrupt=P^HH  XOR the answer's byte at position P (0 is the F0) with HH
  extend=HEX    add these bytes to the answer in front of its last byte (its F7)
  delay=MS      answer MS milliseconds later
  split=P       deliver the answer as two input buffers, the second from position P;
                split=P/P2/...@MS cuts at every P, the buffers MS milliseconds apart
  merge         hold the answer back and deliver it in one buffer with the next answer
  duplicate     the answer twice in one buffer; duplicate=MS once more, MS milliseconds later
  insert=HH@P   put byte HH into the delivered bytes at position P
  before=HEX    these bytes in the answer's buffer ahead of it; after=HEX behind it
  request-corrupt=P^HH  XOR the request's byte at position P with HH before it is received
  unplug=MS     both ports vanish MS milliseconds after the request
  replug=MS     both ports return MS milliseconds after the request
  device-change=MS  the system's device list changes MS milliseconds after the request
  short-data=MS^HEX, short-error=MS^HEX, short-more=MS^HEX
                a short message from the driver MS milliseconds after the request: data, an
                error or more data; HEX is its first parameter, at most 8 digits
Several rules may aim at one request; they apply in the order written: first those that
change the answer, then insert, before and after on the bytes delivered, and a duplicate in
the same buffer after them.
Example: packet#3:resend=2,header#1:status=00,model#*:drop,sum#2:corrupt=7^01,mode-on#1:unplug=50)";

// Parses `text` into `plan` (replacing its rules). On failure returns false, leaves `plan`
// as it was and says in `error` which rule is wrong and why.
bool ParseFaultPlan(std::string_view text, FaultPlan& plan, std::string& error);

// The text form of `plan`, which ParseFaultPlan reads back to the same plan.
std::string FormatFaultPlan(const FaultPlan& plan);
std::string FormatFaultRule(const FaultRule& rule);

} // namespace qvz
