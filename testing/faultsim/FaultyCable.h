#pragma once

#include "instrument/VirtualInstrument.h"
#include "midi/virtual/Peer.h"
#include "midi/virtual/Rng.h"
#include "testing/faultsim/FaultKinds.h"
#include "testing/peer/FaultPlan.h"
#include "testing/peer/FaultStage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qvz {

// The peer between the installer's ports and a VirtualInstrument, with the faults of a bad
// cable and a busy port: every fault drawn from one seed, every one logged. Each draw becomes a
// fault rule that the fault stage applies, as it applies a plan written by hand; the rules
// drawn form the plan that replays the run. The instrument itself stays sound; it sees the
// requests as the cable delivers them. Single-threaded: for the simulation host.
class FaultyCable : public IPeer {
public:
    FaultyCable(VirtualInstrument& instrument, uint64_t seed, const FaultRates& rates,
                bool unplugAtModeOn = false);
    FaultyCable(const FaultyCable&) = delete;
    FaultyCable& operator=(const FaultyCable&) = delete;

    // Faults not tied to a request: the ports may vanish (and return) at some moment from the
    // start, also before the installer opens them.
    void OnStart(uint64_t nowMs, std::vector<PeerAction>& actions) override;
    bool OnMessage(const uint8_t* bytes, size_t length, uint64_t nowMs,
                   std::vector<PeerAction>& actions) override;
    void OnDelivered(uint64_t note, uint64_t nowMs) override;

    // A reply that a delivery carries: the answer to which message, or something foreign.
    struct Carried {
        uint8_t command = 0;
        uint8_t subCommand = 0;
        bool genuine = false;
        uint64_t serial = 0;
        FaultKind cause = FaultKind::ReplyDelay;   // what made it arrive when it did
        size_t message = AppliedFault::kNoMessage; // the installer's message it answers
    };
    // One delivery that carried replies: where in the run's record its input buffer stands
    // (what the record counter said as it arrived), whether it found no buffer, and what it
    // carried in order.
    struct Delivery {
        size_t record = 0;
        bool lost = false;
        std::vector<Carried> replies;
    };

    // Tells the cable how many events the run's record holds, so that each delivery can be
    // found in it (SeedRun: the transcript).
    void SetRecordCounter(std::function<size_t()> counter) { m_recordCounter = std::move(counter); }
    const std::vector<Delivery>& Deliveries() const { return m_deliveries; }
    void OnLost(uint64_t note, uint64_t nowMs) override;

    const std::vector<AppliedFault>& Log() const { return m_log; }
    // Every fault so far was one the installer must ride out (none at all included).
    bool OnlyBenign() const { return m_onlyBenign; }
    // The rules drawn so far that a text plan can aim (KIND#N or start), in the order applied,
    // and how many it cannot (those on a message that is no request).
    FaultPlan Plan() const;
    size_t UnplannedRules() const { return m_unplanned; }

private:
    struct Delivered {
        std::vector<Carried> replies;
        std::set<uint64_t> firstAnswers; // requests whose first answer this delivery held
    };

    static bool Matters(const Carried& reply);
    void CorruptRequest(std::vector<PeerAction>& actions);
    void Answer(std::vector<PeerAction>& actions);
    void CorruptReply(std::vector<PeerAction>& actions);
    void AddForeign(std::vector<PeerAction>& actions);
    void AddRealTime(std::vector<PeerAction>& actions);
    void DrawSplit(std::vector<PeerAction>& actions);
    void OnDelivered(const std::vector<Carried>& replies);
    void LookBackForStale(uint64_t previous);
    void DrawUnplug(uint64_t fromMs, bool atStart, std::vector<PeerAction>& actions);
    void DrawShortMessage(std::vector<PeerAction>& actions);
    uint64_t BudgetMs() const;
    void Apply(FaultKind kind, std::string detail, Blind blind = Blind::None, bool benign = false);
    bool Draw(FaultKind kind) { return m_rng.Chance(m_rates[kind]); }
    // A rule for the request in progress (or the start), applied and recorded.
    FaultRule Rule(FaultAction action, uint32_t value = 0, uint8_t mask = 0) const;
    void Use(const FaultRule& rule, std::vector<PeerAction>& actions, uint64_t tag = 0);
    uint64_t Carry(const Carried& reply);

    FaultStage m_stage;
    Rng m_rng;
    FaultRates m_rates;
    bool m_unplugAtModeOn; // the ports vanish while the first Update mode on awaits its reply
    uint64_t m_nowMs = 0;

    // The request in progress, as the installer sent it.
    uint64_t m_serial = 0;
    RequestKind m_kind = RequestKind::Unknown;
    uint32_t m_number = 0;
    int m_expectedCommand = -1, m_expectedSubCommand = -1;

    // The replies on their way, by the tag the fault stage hands back on delivery.
    std::map<uint64_t, Carried> m_carried;
    uint64_t m_nextTag = 1;
    std::set<uint64_t> m_answered;   // requests whose genuine answer has been delivered
    std::vector<Delivered> m_recent; // deliveries since the last request
    uint32_t m_resendsInRow = 0;     // status 02 answers to packets, in a row

    std::vector<AppliedFault> m_log;
    bool m_onlyBenign = true;
    size_t m_messages = 0; // every message the installer sent so far
    std::function<size_t()> m_recordCounter;
    std::vector<Delivery> m_deliveries;
    std::map<uint64_t, size_t> m_deliveryOfNote;
    std::vector<FaultRule> m_rules;
    size_t m_unplanned = 0;
};

} // namespace qvz
