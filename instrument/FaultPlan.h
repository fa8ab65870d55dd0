#pragma once

#include "instrument/RequestKind.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvz {

enum class FaultAction : uint8_t {
    Drop,    // no answer; the request is still carried out
    Status,  // the answer is a status reply with `value` as its status byte
    Resend,  // packet only: status 02 to this packet and its next `value` - 1 receptions
    Corrupt, // the answer's byte at position `value` XOR `mask`
    Delay,   // `value` ms later
    Split,   // two input buffers, the second starting at position `value`
    Merge,   // held back, then delivered in one buffer with the next answer
    Unplug,  // both ports vanish `value` ms after the request
    Replug,  // both ports return `value` ms after the request
};

struct FaultRule {
    RequestKind kind = RequestKind::Model;
    uint32_t nth = 0; // the n-th request of `kind` received, from 1; 0 aims at every one
    FaultAction action = FaultAction::Drop;
    uint32_t value = 0;
    uint8_t mask = 0;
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
KIND is one of: model mode-on mode-off baud-up baud-reset device header packet write sum area
ACTION is one of (MS, N, K and P decimal; HH two hexadecimal digits):
  drop          no answer (the request is still carried out)
  status=HH     answer with status byte HH in place of the usual answer
  resend=K      packet only: answer 02 to this packet and to its next K-1 repeats, then accept
                the one after them (repeats are not aimed at again, even by #*)
  corrupt=P^HH  XOR the answer's byte at position P (0 is the F0) with HH
  delay=MS      answer MS milliseconds later
  split=P       deliver the answer as two input buffers, the second from position P
  merge         hold the answer back and deliver it in one buffer with the next answer
  unplug=MS     both ports vanish MS milliseconds after the request
  replug=MS     both ports return MS milliseconds after the request
Several rules may aim at one request; they apply in the order written.
Example: packet#3:resend=2,header#1:status=00,model#*:drop,sum#2:corrupt=7^01,mode-on#1:unplug=50)";

// Parses `text` into `plan` (replacing its rules). On failure returns false, leaves `plan`
// as it was and says in `error` which rule is wrong and why.
bool ParseFaultPlan(std::string_view text, FaultPlan& plan, std::string& error);

// The text form of `plan`, which ParseFaultPlan reads back to the same plan.
std::string FormatFaultPlan(const FaultPlan& plan);

} // namespace qvz
