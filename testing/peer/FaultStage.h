#pragma once

#include "instrument/RequestKind.h"
#include "midi/virtual/Peer.h"
#include "testing/peer/FaultPlan.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace qvz {

class VirtualInstrument;

// When a rule takes effect in one request's course.
enum class FaultPhase : uint8_t {
    Request, // on the request before the instrument receives it
    Answer,  // on the instrument's answer and how it is delivered
    Side,    // besides the answer: the ports, the device list, short messages
};
FaultPhase PhaseOf(FaultAction action);

// The one place where faults are applied, between the instrument and the ports. Rules come
// from a fault plan written by hand or from draws of the fault simulation; either way each one
// goes through Apply, so that what a seed drew can be written down as a plan and replayed.
//
// One request runs Begin, the Request rules, Receive, then (when the instrument answered) the
// Answer rules and Deliver, then the Side rules. Not thread-safe: the caller serializes.
class FaultStage {
public:
    explicit FaultStage(VirtualInstrument& instrument) : m_instrument(instrument) {}
    FaultStage(const FaultStage&) = delete;
    FaultStage& operator=(const FaultStage&) = delete;

    // A message left the output port at `nowMs`: counted by kind, its number is what KIND#N
    // aims at.
    void Begin(const uint8_t* bytes, size_t length, uint64_t nowMs);
    RequestKind Kind() const { return m_kind; }
    uint32_t Number() const { return m_number; }
    const std::vector<uint8_t>& Request() const { return m_request; }

    // The instrument receives the request as the Request rules left it. False when it did not
    // answer (a message that is no request).
    bool Receive();
    const std::vector<uint8_t>& Answer() const { return m_answer; }
    uint64_t AnswerDelayMs() const { return m_baseDelayMs + m_extraDelayMs; }
    // How many bytes the delivery holds so far: the answer with what insert, before and after
    // add to it.
    size_t WireBytes() const { return m_answer.size() + m_wireAdded; }
    // What one buffer would carry if the answer went now: answers held back by merge, the
    // delivery, and its duplicates in the same buffer.
    size_t DeliveryBytes() const;

    // Applies `rule` in its phase; rules of a phase that is over, or of an answer that never
    // came, do nothing. `tag` goes with the bytes the rule brings (the answer itself at
    // Receive: see AnswerTag) and comes back from TakeTags once they are delivered.
    void Apply(const FaultRule& rule, std::vector<PeerAction>& actions, uint64_t tag = 0);
    void SetAnswerTag(uint64_t tag) { m_answerTag = tag; }
    // The answer as the rules shaped it, appended to `actions` as replies (none when dropped
    // or held back).
    void Deliver(std::vector<PeerAction>& actions);

    // The tags a delivery carried, by the note of its last reply.
    std::vector<uint64_t> TakeTags(uint64_t note);

    // The instrument's timing of a status answer, for the status rule.
    uint64_t StatusDelayMs() const;

private:
    struct Stream {
        std::vector<uint8_t> bytes;
        std::vector<uint64_t> tags;
        void Append(const Stream& other);
    };
    struct WireOp {
        FaultAction action = FaultAction::Insert;
        uint32_t position = 0;
        Stream added;
    };

    void ApplyRequest(const FaultRule& rule);
    void ApplyAnswer(const FaultRule& rule, uint64_t tag);
    static void ApplySide(const FaultRule& rule, std::vector<PeerAction>& actions);
    Stream BuildDelivery() const;
    void Schedule(Stream stream, uint64_t delayMs, std::vector<PeerAction>& actions,
                  const std::vector<uint32_t>* cuts, uint32_t stepMs);

    VirtualInstrument& m_instrument;
    uint64_t m_nowMs = 0;
    std::array<uint32_t, kRequestKindCount> m_counts{};
    RequestKind m_kind = RequestKind::Unknown;
    uint32_t m_number = 0;
    std::vector<uint8_t> m_request;
    bool m_received = false; // Receive has run for this request

    // A resend rule at work on the packet in flight, with the 02 answers it still gives.
    bool m_resendCycle = false;
    uint32_t m_resendsLeft = 0;

    // The answer in progress.
    bool m_answering = false;
    std::vector<uint8_t> m_answer;
    uint64_t m_answerTag = 0;
    uint64_t m_baseDelayMs = 0;
    uint64_t m_extraDelayMs = 0;
    bool m_drop = false;
    bool m_merge = false;
    std::vector<WireOp> m_wireOps;
    size_t m_wireAdded = 0;
    std::vector<uint64_t> m_duplicatesInBuffer;                   // their tags
    std::vector<std::pair<uint32_t, uint64_t>> m_duplicatesLater; // ms later, tag
    std::optional<std::vector<uint32_t>> m_cuts;
    uint32_t m_stepMs = 0;

    Stream m_held; // merged into the next delivery
    // When each delivery to come is under way, from its first buffer to its last: no message
    // can cut into another on a MIDI cable.
    std::vector<std::pair<uint64_t, uint64_t>> m_busy;
    std::map<uint64_t, std::vector<uint64_t>> m_deliveryTags; // by note
    uint64_t m_nextNote = 1;
};

} // namespace qvz
