/*
 * Stands between the installer and a virtual instrument and disturbs their traffic by draws from a
 * seeded generator. OnMessage hands each request to m_stage, may damage it there, lets the
 * instrument receive it, and then Answer changes, delays, repeats or drops the reply before
 * delivery. Use puts a change into effect and keeps its rule for Plan, while Apply only logs it.
 * Replies travel under tags, so OnDelivered can tell what a buffer held and whether a reply may be
 * taken for the wrong request. The draws share one generator: adding or reordering one changes
 * what a seed produces.
 */
#include "testing/faultsim/FaultyCable.h"

#include "protocol/Protocol.h"
#include "protocol/Replies.h"
#include "text/HexNumbers.h"

#include <algorithm>

namespace qvz {

namespace {

constexpr size_t kStatusReplyBytes = 9;

// Lower-case a to f do not count, so damage that makes one is not treated as a readable area
// request.
bool IsUpperHexDigit(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Area and model replies hold data where the others hold the status, at byte 7. IsStatusReply has
// to rule both out before the status is read or changed.
bool IsAreaReply(const std::vector<uint8_t>& reply) {
    return reply.size() >= 8 && reply[5] == kCmdData && reply[6] == 0x41;
}

bool IsModelReply(const std::vector<uint8_t>& reply) {
    return reply.size() >= 8 && reply[5] == kCmdMode && reply[6] == 0x42;
}

// A reply whose position 7 is a status byte.
bool IsStatusReply(const std::vector<uint8_t>& reply) {
    return reply.size() >= kStatusReplyBytes && PassesFrameTest(reply.data(), reply.size()) &&
           !IsAreaReply(reply) && !IsModelReply(reply);
}

// The pairs of command and sub-command bytes that the installer takes as replies.
constexpr std::pair<uint8_t, uint8_t> kReplyPairs[] = {
    {0x00, 0x40}, {0x00, 0x41}, {0x00, 0x42}, {0x01, 0x41}, {0x01, 0x42}, {0x03, 0x40},
    {0x03, 0x41}, {0x04, 0x41}, {0x04, 0x42}, {0x05, 0x40}, {0x05, 0x41},
};

} // namespace

// The mode group's replies (update mode on and off, model name) carry nothing the installer
// tests, and every genuine one says the same: one taken for another changes nothing.
bool FaultyCable::Matters(const Carried& reply) {
    return reply.command != kCmdMode || !reply.genuine;
}

FaultyCable::FaultyCable(VirtualInstrument& instrument, uint64_t seed, const FaultRates& rates,
                         bool unplugAtModeOn)
    : m_stage(instrument), m_rng(seed, 1), m_rates(rates), m_unplugAtModeOn(unplugAtModeOn) {}

// The message index is the count of messages so far less one, or kNoMessage before the first. The
// device is left at -1 for CorruptRequest to fill in.
void FaultyCable::Apply(FaultKind kind, std::string detail, Blind blind, bool benign) {
    m_log.push_back({m_nowMs, kind, m_kind, m_number, std::move(detail), blind, benign,
                     m_messages == 0 ? AppliedFault::kNoMessage : m_messages - 1, -1});
    // One fault that is not benign clears this for the rest of the run.
    m_onlyBenign = m_onlyBenign && benign;
}

// Ties the rule to the request in progress by kind and number, so that a plan can name the same
// request again.
FaultRule FaultyCable::Rule(FaultAction action, uint32_t value, uint8_t mask) const {
    return FaultRule(m_kind, m_number, action, value, mask);
}

// Takes effect on the stage at once: a reference to the stage's answer shows the changed bytes
// right after the call.
void FaultyCable::Use(const FaultRule& rule, std::vector<PeerAction>& actions, uint64_t tag) {
    m_stage.Apply(rule, actions, tag);
    m_rules.push_back(rule);
    // A message of unknown kind has no number to name it by. Its rules still act in this run, but
    // Plan leaves them out and they are counted here.
    if (!rule.atStart && rule.kind == RequestKind::Unknown) {
        ++m_unplanned;
    }
}

FaultPlan FaultyCable::Plan() const {
    FaultPlan plan;
    for (const FaultRule& rule : m_rules) {
        if (rule.atStart || rule.kind != RequestKind::Unknown) {
            plan.rules.push_back(rule);
        }
    }
    return plan;
}

// Files the reply under a new tag. The entry stays until a delivery brings that tag back to
// OnDelivered.
uint64_t FaultyCable::Carry(const Carried& reply) {
    const uint64_t tag = m_nextTag++;
    m_carried.emplace(tag, reply);
    return tag;
}

// How long the installer waits for the reply at hand, in ticks of 500 ms: 30 ticks are 15000 ms,
// 240 are 120000 ms and the default 10 are 5000 ms. Answer uses it to keep a delay inside the wait
// or to push a reply beyond it.
uint64_t FaultyCable::BudgetMs() const {
    constexpr uint64_t kTickMs = 500;
    switch (m_kind) {
    case RequestKind::Model:
    case RequestKind::ModeOn:
        return 30 * kTickMs;
    case RequestKind::Packet:
    case RequestKind::Write:
    case RequestKind::Sum:
    case RequestKind::Area:
        return 240 * kTickMs;
    default:
        return 10 * kTickMs;
    }
}

void FaultyCable::OnStart(uint64_t nowMs, std::vector<PeerAction>& actions) {
    m_nowMs = nowMs;
    // The rate only switches this draw on; the chance itself is fixed.
    if (m_rates[FaultKind::Unplug] > 0 && m_rng.Chance(150)) {
        DrawUnplug(m_rng.Below(9000), true, actions);
    }
}

bool FaultyCable::OnMessage(const uint8_t* bytes, size_t n, uint64_t nowMs,
                            std::vector<PeerAction>& actions) {
    m_nowMs = nowMs;
    ++m_messages;
    // Begin takes in the new message first, since Kind and Number are read from the stage below.
    m_stage.Begin(bytes, n, nowMs);
    const RequestKind kind = m_stage.Kind();
    if (kind != RequestKind::Unknown) {
        // The serial counts only messages of a known kind, while m_messages counts all of them.
        // The old serial is what LookBackForStale needs to recognise the previous request's
        // answer.
        const uint64_t previous = m_serial++;
        m_kind = kind;
        m_number = m_stage.Number();
        m_expectedCommand = bytes[5];
        // A reply repeats the command and adds 40 to the sub-command: a request 03 01 awaits 03
        // 41.
        m_expectedSubCommand = bytes[6] + 0x40;
        LookBackForStale(previous);
    } else {
        // The awaited command pair and the serial stay those of the last known request, so a reply
        // arriving now is still judged against that one.
        m_kind = kind;
        m_number = 0;
    }

    // The damage comes before Receive so that the instrument works on the changed bytes. An empty
    // message has no byte to pick.
    if (n > 0 && Draw(FaultKind::RequestCorrupt)) {
        CorruptRequest(actions);
    }
    if (m_stage.Receive()) {
        Answer(actions);
    }
    if (Draw(FaultKind::Unplug)) {
        DrawUnplug(m_rng.Below(3000), false, actions);
    } else if (kind == RequestKind::ModeOn && m_number == 1 && m_unplugAtModeOn) {
        // Gone before the answer: the installer reconnects 10 s after the device change and
        // finds the ports again when they are back by then.
        const uint64_t back =
            m_rng.Chance(800) ? m_rng.Between(50, 9000) : m_rng.Between(9001, 30000);
        Use(Rule(FaultAction::Unplug, 0), actions);
        Use(Rule(FaultAction::Replug, static_cast<uint32_t>(back)), actions);
        // Ports back within 9000 ms leave a second before the reconnect at 10 s, so the run must
        // still complete. From 9001 ms on that is not asked of it.
        Apply(FaultKind::Unplug, "before the answer, back in " + std::to_string(back) + " ms",
              Blind::None, back <= 9000);
    }
    if (Draw(FaultKind::ShortMessage)) {
        DrawShortMessage(actions);
    }
    if (Draw(FaultKind::DeviceChange)) {
        const uint64_t at = m_rng.Below(3000);
        Use(Rule(FaultAction::DeviceChange, static_cast<uint32_t>(at)), actions);
        Apply(FaultKind::DeviceChange, "in " + std::to_string(at) + " ms", Blind::None, true);
    }
    return true;
}

// A reply that came in before this request but may be read after it, and that has the kind
// this request awaits, can be taken for its answer.
void FaultyCable::LookBackForStale(uint64_t previous) {
    // Covers what was delivered since the previous known request. If that was serial 4, the buffer
    // with the first answer to 4 is passed over, but a repeat of it in a later buffer is examined.
    for (const Delivered& delivered : m_recent) {
        if (delivered.firstAnswers.count(previous) != 0) {
            continue; // read in the same drain as the answer, before this request went out
        }
        for (const Carried& c : delivered.replies) {
            if (Matters(c) && c.command == m_expectedCommand &&
                c.subCommand == m_expectedSubCommand) {
                Apply(c.cause, "a reply of the awaited kind still unread when this was sent",
                      Blind::StaleReply);
            }
        }
    }
    // Each delivery is looked back at once, by the next known request.
    m_recent.clear();
}

void FaultyCable::CorruptRequest(std::vector<PeerAction>& actions) {
    const std::vector<uint8_t>& request = m_stage.Request();
    const size_t pos = m_rng.Below(request.size());
    // The mask is never 0, so the byte does change.
    const uint8_t mask = static_cast<uint8_t>(m_rng.Between(1, 255));
    const uint8_t old = request[pos];
    const uint8_t now = old ^ mask;
    Blind blind = Blind::None;
    // Above 7F the byte would no longer be SysEx data, so only a 7-bit value can pass as another
    // device number.
    if (m_kind == RequestKind::Device && pos == 7 && now <= 0x7F) {
        blind = Blind::DeviceRequest;
    } else if (m_kind == RequestKind::Area && pos >= 7 && pos <= 18 && IsUpperHexDigit(now)) {
        // Bytes 7 to 10 hold the length digits and 11 to 18 the address digits. Another upper-case
        // digit there still makes a readable request, for a different area.
        blind = Blind::AreaRequest;
    }
    // Inside a packet's checked bytes the instrument sees the damage and asks again.
    const bool benign = m_kind == RequestKind::Packet && pos >= 7 && pos + 1 < request.size();
    Use(Rule(FaultAction::RequestCorrupt, static_cast<uint32_t>(pos), mask), actions);
    Apply(FaultKind::RequestCorrupt,
          "byte " + std::to_string(pos) + " " + HexNumber(old, 2) + "->" + HexNumber(now, 2), blind,
          benign);
    // Apply has just added the entry, so this must come before anything else is logged. ScopesOf
    // later uses the device to place the blocks that went astray.
    if (blind == Blind::DeviceRequest) {
        m_log.back().device = now;
    }
}

void FaultyCable::CorruptReply(std::vector<PeerAction>& actions) {
    const std::vector<uint8_t>& reply = m_stage.Answer();
    const size_t pos = m_rng.Below(reply.size());
    const uint8_t mask = static_cast<uint8_t>(m_rng.Between(1, 255));
    // Copied before the rule is used. The read of the same position after it gives the changed
    // byte, as `reply` refers to the stage's answer.
    const uint8_t old = reply[pos];
    Use(Rule(FaultAction::Corrupt, static_cast<uint32_t>(pos), mask), actions);
    const uint8_t now = reply[pos];
    Blind blind = Blind::None;
    // Only a failure turned into success goes unseen. The other way round the installer gets a
    // status it can act on.
    if (IsStatusReply(reply) && pos == 7 && now == kStatusOk && old != kStatusOk) {
        blind = Blind::ReplyStatus;
    } else if (IsAreaReply(reply) && pos >= 7 && pos + 1 < reply.size()) {
        // The area checksum counts only the 7-bit data bytes: a top-bits byte may change
        // unseen, and a byte turned real-time vanishes from the message.
        const bool topBits = (pos - 7) % 8 == 0 && pos + 2 < reply.size();
        // From byte 7 the data runs in groups of eight led by a top-bits byte, so 7, 15 and 23 are
        // such bytes; the last two bytes of the reply are not counted among them.
        if ((topBits && now <= 0x7F) || now >= 0xF8) {
            blind = Blind::AreaTopBits;
        }
    }
    Apply(FaultKind::ReplyCorrupt,
          "byte " + std::to_string(pos) + " " + HexNumber(old, 2) + "->" + HexNumber(now, 2),
          blind);
}

// Applies the faults in a fixed order: first those that change bytes, then loss or delay, then the
// tag, then additions, and last merging or splitting. Later steps see the reply as the earlier
// ones left it.
void FaultyCable::Answer(std::vector<PeerAction>& actions) {
    const std::vector<uint8_t>& reply = m_stage.Answer();
    if (reply.empty()) {
        return;
    }
    const uint64_t delayMs = m_stage.AnswerDelayMs();
    if (IsStatusReply(reply)) {
        if (m_kind == RequestKind::Packet && Draw(FaultKind::StatusResend)) {
            // Logged before the rule is used, because reply[7] reads as the new status afterwards.
            Apply(FaultKind::StatusResend, "status " + HexNumber(reply[7], 2) + "->02", Blind::None,
                  true);
            Use(Rule(FaultAction::Status, kStatusResend), actions);
        } else if (Draw(FaultKind::StatusFailure)) {
            // 02 is a failure too for every reply but the packet's.
            static constexpr uint8_t kFailures[] = {0x00, 0x02, 0x03, 0x04, 0x10, 0x7F};
            const uint8_t status = kFailures[m_rng.Below(sizeof kFailures)];
            Apply(FaultKind::StatusFailure,
                  "status " + HexNumber(reply[7], 2) + "->" + HexNumber(status, 2));
            Use(Rule(FaultAction::Status, status), actions);
        }
    }
    if (Draw(FaultKind::ReplyVariant)) {
        const auto byte2 = static_cast<uint8_t>(0x50 | m_rng.Below(16));
        const auto byte4 = static_cast<uint8_t>(m_rng.Below(0x80));
        // XOR with the current byte yields exactly the wanted one: 50 to 5A needs mask 0A. If both
        // are equal the mask is 0 and the byte stays.
        Use(Rule(FaultAction::Corrupt, 2, static_cast<uint8_t>(reply[2] ^ byte2)), actions);
        Use(Rule(FaultAction::Corrupt, 4, static_cast<uint8_t>(reply[4] ^ byte4)), actions);
        std::string detail = "byte 2 " + HexNumber(byte2, 2) + ", byte 4 " + HexNumber(byte4, 2);
        if (IsStatusReply(reply)) {
            const uint64_t extra = m_rng.Between(1, 6);
            FaultRule extend = Rule(FaultAction::Extend);
            // Values below 80 remain data bytes, so they lengthen the SysEx without ending it.
            for (uint64_t k = 0; k < extra; ++k) {
                extend.bytes.push_back(static_cast<uint8_t>(m_rng.Below(0x80)));
            }
            Use(extend, actions);
            detail += ", " + std::to_string(extra) + " bytes behind the status";
        }
        Apply(FaultKind::ReplyVariant, detail, Blind::None, true);
    }
    if (Draw(FaultKind::ReplyCorrupt)) {
        CorruptReply(actions);
    }
    // Read only after all changes to the reply, so a 02 counts whether it came from the
    // instrument, a drawn status or a damaged byte. Any other status starts the count again.
    if (m_kind == RequestKind::Packet && IsStatusReply(reply)) {
        // The installer sends a packet at most four times.
        m_resendsInRow = reply[7] == kStatusResend ? m_resendsInRow + 1 : 0;
        // Tested for equality so that a longer row is logged only once. Single resends are marked
        // benign, but a fourth in a row is more than the installer will follow.
        if (m_resendsInRow == 4) {
            Apply(FaultKind::StatusResend, "a fourth resend asked for in a row");
        }
    }
    // A dropped reply gets no tag, so no later delivery is taken to hold it. Deliver is still
    // called for the stage.
    if (Draw(FaultKind::ReplyDrop)) {
        Apply(FaultKind::ReplyDrop, "");
        Use(Rule(FaultAction::Drop), actions);
        m_stage.Deliver(actions);
        return;
    }

    // Also the cause noted for a reply that is not delayed at all, should it later be taken for
    // another request's answer.
    FaultKind cause = FaultKind::ReplyDelay;
    const uint64_t budget = BudgetMs();
    if (Draw(FaultKind::ReplyLate)) {
        // The added time alone exceeds the budget, whatever the instrument's own delay: a budget
        // of 5000 gives 5500 to 25000 ms.
        const uint64_t extra = m_rng.Between(budget + 500, budget + 20000);
        Apply(FaultKind::ReplyLate, "+" + std::to_string(extra) + " ms");
        Use(Rule(FaultAction::Delay, static_cast<uint32_t>(extra)), actions);
        cause = FaultKind::ReplyLate;
    } else if (budget > delayMs + 3000 && Draw(FaultKind::ReplyDelay)) {
        // The condition above keeps this over 1000, so the unsigned subtraction cannot wrap. With
        // a budget of 5000 and a delay of 100, at most 2900 ms are added and the reply leaves by
        // 3000.
        const uint64_t most = budget - 2000 - delayMs; // room for the handling on the way
        const uint64_t extra =
            m_rng.Between(1, m_rng.Chance(700) ? std::min<uint64_t>(most, 2000) : most);
        Apply(FaultKind::ReplyDelay, "+" + std::to_string(extra) + " ms", Blind::None, true);
        Use(Rule(FaultAction::Delay, static_cast<uint32_t>(extra)), actions);
    }

    // The kind is taken from the reply as it now stands, damage included, as that is what the
    // installer will see. The message index is what FindExcuses compares with the request that
    // took the reply.
    m_stage.SetAnswerTag(Carry({reply[5], reply[6], true, m_serial, cause, m_messages - 1}));
    if (Draw(FaultKind::RealTime)) {
        AddRealTime(actions);
    }
    if (Draw(FaultKind::Foreign)) {
        AddForeign(actions);
    }
    // The copy has a tag of its own but the same serial, so whichever arrives first counts as the
    // answer and the other as a repeat.
    if (Draw(FaultKind::ReplyDuplicate)) {
        const uint64_t tag =
            Carry({reply[5], reply[6], true, m_serial, FaultKind::ReplyDuplicate, m_messages - 1});
        // Within one buffer the copy is read along with the answer, before the next request goes
        // out. A later copy may meet a request of the same kind, so it is not marked benign.
        if (m_rng.Chance(500)) {
            Apply(FaultKind::ReplyDuplicate, "twice in one buffer", Blind::None, true);
            Use(Rule(FaultAction::Duplicate), actions, tag);
        } else {
            const uint64_t later = m_rng.Between(1, 8000);
            Apply(FaultKind::ReplyDuplicate, "again " + std::to_string(later) + " ms later");
            Use(Rule(FaultAction::Duplicate, static_cast<uint32_t>(later)), actions, tag);
        }
    }
    // Merging and splitting exclude each other: a split is drawn only when the reply is not held
    // back.
    if (Draw(FaultKind::ReplyMerge)) {
        Apply(FaultKind::ReplyMerge, "held for the next delivery");
        Use(Rule(FaultAction::Merge), actions);
    } else if (Draw(FaultKind::ReplySplit)) {
        DrawSplit(actions);
    }
    m_stage.Deliver(actions);
}

void FaultyCable::AddRealTime(std::vector<PeerAction>& actions) {
    const uint64_t count = m_rng.Between(1, 3);
    for (uint64_t k = 0; k < count; ++k) {
        // The added 1 lets the byte also land behind the last one.
        const size_t at = m_rng.Below(m_stage.WireBytes() + 1);
        const auto byte = static_cast<uint8_t>(0xF8 + m_rng.Below(8));
        Use(Rule(FaultAction::Insert, static_cast<uint32_t>(at), byte), actions);
    }
    Apply(FaultKind::RealTime, std::to_string(count) + " bytes", Blind::None, true);
}

void FaultyCable::AddForeign(std::vector<PeerAction>& actions) {
    std::vector<uint8_t> foreign;
    // Stays 0 except for the reply of another kind, the one case here that is recorded as carried.
    uint64_t tag = 0;
    std::string what;
    switch (m_rng.Below(9)) {
    case 0:
        foreign = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
        what = "another maker's SysEx";
        break;
    case 1:
        foreign = {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x01, 0x00,
                   0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF7};
        what = "a universal identity reply";
        break;
    case 2:
    case 3: {
        // The awaited reply, saying success, in a frame the header test must refuse.
        uint8_t head[kStatusReplyBytes];
        BuildStatusReply(static_cast<uint8_t>(m_expectedCommand),
                         static_cast<uint8_t>(m_expectedSubCommand), kStatusOk, head);
        foreign.assign(head, head + sizeof head);
        if (m_rng.Chance(500)) {
            // 40 and 60 lie on either side of the accepted 5x.
            foreign[2] = m_rng.Chance(500) ? 0x40 : 0x60;
            what = "the awaited reply with byte 2 not 5x";
        } else {
            foreign[3] = 0x02;
            what = "the awaited reply with byte 3 not 03";
        }
        break;
    }
    case 4: {
        static constexpr std::pair<uint8_t, uint8_t> kUnknown[] = {
            {0x02, 0x40}, {0x06, 0x41}, {0x05, 0x43}, {0x00, 0x43}, {0x7F, 0x7F}};
        // The 5 must keep step with the length of kUnknown.
        const auto [command, subCommand] = kUnknown[m_rng.Below(5)];
        foreign.resize(kStatusReplyBytes);
        BuildStatusReply(command, subCommand, kStatusOk, foreign.data());
        what = "a reply of no known kind";
        break;
    }
    case 5: {
        // A well-formed reply of another kind than the one awaited; the low nibble of byte 2
        // is not examined.
        std::pair<uint8_t, uint8_t> pair;
        // Drawn again until it differs from the awaited pair; the table holds eleven different
        // pairs, so another one can come up.
        do {
            pair = kReplyPairs[m_rng.Below(sizeof kReplyPairs / sizeof kReplyPairs[0])];
        } while (pair.first == m_expectedCommand && pair.second == m_expectedSubCommand);
        foreign.resize(kStatusReplyBytes);
        BuildStatusReply(pair.first, pair.second, kStatusOk, foreign.data());
        foreign[2] = static_cast<uint8_t>(0x50 | m_rng.Below(16));
        // Recorded as not genuine and without a request. If it arrives while its kind is awaited
        // after all, OnDelivered logs it as a stale reply.
        tag = Carry(
            {pair.first, pair.second, false, 0, FaultKind::Foreign, AppliedFault::kNoMessage});
        what = "a reply of another kind, " + HexNumber(pair.first, 2) + " " +
               HexNumber(pair.second, 2);
        break;
    }
    case 6:
        foreign = {0xF0, kMakerId, 0x50, 0x03, 0x00, 0x03, 0x40};
        // This text is compared again below to force the place before the answer, so both must be
        // worded alike.
        what = "an unfinished SysEx";
        break;
    case 7: {
        const uint64_t count = m_rng.Between(1, 8);
        for (uint64_t k = 0; k < count; ++k) {
            foreign.push_back(static_cast<uint8_t>(m_rng.Below(0x80)));
        }
        if (m_rng.Chance(500)) {
            foreign.push_back(kSysExEnd);
        }
        what = "stray bytes outside a SysEx";
        break;
    }
    default: {
        foreign = {0xF0, kMakerId, 0x50, 0x03, 0x00, 0x03, 0x41};
        // 4100 to 5099 data bytes, which with the seven bytes in front and the end byte make 4108
        // to 5107 in all.
        const size_t length = 4100 + m_rng.Below(1000);
        for (size_t k = 0; k < length; ++k) {
            foreign.push_back(static_cast<uint8_t>(m_rng.Below(0x80)));
        }
        foreign.push_back(kSysExEnd);
        what = "an overlong SysEx of " + std::to_string(foreign.size()) + " bytes";
        break;
    }
    }
    // An unfinished SysEx takes in every data byte that follows until a status byte ends it,
    // so it goes where the answer's own F0 ends it.
    const bool before = m_rng.Chance(500) || what == "an unfinished SysEx";
    Apply(FaultKind::Foreign, what + (before ? ", before" : ", after"), Blind::None, true);
    FaultRule rule = Rule(before ? FaultAction::Before : FaultAction::After);
    rule.bytes = std::move(foreign);
    Use(rule, actions, tag);
}

void FaultyCable::DrawSplit(std::vector<PeerAction>& actions) {
    const size_t size = m_stage.DeliveryBytes();
    // A single byte cannot be cut, and the draw below needs a range of at least one.
    if (size < 2) {
        return;
    }
    const uint64_t wanted = m_rng.Between(1, 3);
    std::vector<uint32_t> cuts;
    for (uint64_t k = 0; k < wanted; ++k) {
        // Cuts lie from 1 to size - 1, so no buffer comes out empty.
        cuts.push_back(static_cast<uint32_t>(1 + m_rng.Below(size - 1)));
    }
    std::sort(cuts.begin(), cuts.end());
    // Equal cuts would also make an empty buffer. Cuts 5, 5 and 9 become 5 and 9, giving three
    // buffers; at least one cut remains for front() below.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    const auto stepMs = static_cast<uint32_t>(m_rng.Below(21));
    FaultRule rule = Rule(FaultAction::Split, cuts.front());
    // The first cut travels as the rule's value, so only the others go into the list.
    rule.cuts.assign(cuts.begin() + 1, cuts.end());
    rule.stepMs = stepMs;
    Use(rule, actions);
    Apply(FaultKind::ReplySplit,
          std::to_string(cuts.size() + 1) + " buffers " + std::to_string(stepMs) + " ms apart",
          Blind::None, true);
}

void FaultyCable::OnDelivered(uint64_t note, uint64_t nowMs) {
    m_nowMs = nowMs;
    std::vector<Carried> replies;
    for (const uint64_t tag : m_stage.TakeTags(note)) {
        // Tags without an entry, such as those of stray bytes, are passed over. Erasing the entry
        // lets a tag count for one delivery only.
        if (auto it = m_carried.find(tag); it != m_carried.end()) {
            replies.push_back(it->second);
            m_carried.erase(it);
        }
    }
    // Taken before the push, so it is the index of the entry added next; OnLost finds the delivery
    // through it.
    m_deliveryOfNote[note] = m_deliveries.size();
    // The record is the place DeliveredReplies compares with the buffer a taken reply was
    // completed in. Without a counter it is 0.
    m_deliveries.push_back({m_recordCounter ? m_recordCounter() : 0, false, replies});
    OnDelivered(replies);
}

void FaultyCable::OnLost(uint64_t note, uint64_t /*nowMs*/) {
    // Only marks the delivery so that the matching of taken replies skips it. Notes never
    // delivered are ignored, and what was logged stays.
    if (auto it = m_deliveryOfNote.find(note); it != m_deliveryOfNote.end()) {
        m_deliveries[it->second].lost = true;
    }
}

void FaultyCable::OnDelivered(const std::vector<Carried>& replies) {
    Delivered delivered;
    delivered.replies = replies;
    for (const Carried& c : replies) {
        // The insertion succeeds only for the first delivery of a serial, so a repeat never counts
        // as a first answer.
        if (c.genuine && m_answered.insert(c.serial).second) {
            delivered.firstAnswers.insert(c.serial);
        }
    }
    // Arriving while another request of its kind is awaited: taken for that one's answer.
    for (const Carried& c : replies) {
        const bool awaitedKind =
            c.command == m_expectedCommand && c.subCommand == m_expectedSubCommand;
        // With serial 6 awaited, a late answer to 5 of the same kind is logged, but a repeat for 6
        // is not. That repeat stays in m_recent and is judged when the next request goes out.
        if (Matters(c) && awaitedKind && (!c.genuine || c.serial != m_serial)) {
            Apply(c.cause, "a reply of the awaited kind for an earlier request or none",
                  Blind::StaleReply);
        }
    }
    m_recent.push_back(std::move(delivered));
}

void FaultyCable::DrawUnplug(uint64_t fromMs, bool atStart, std::vector<PeerAction>& actions) {
    FaultRule unplug = Rule(FaultAction::Unplug, static_cast<uint32_t>(fromMs));
    // Marks the rule as belonging to the start, which keeps it in Plan although no request names
    // it.
    unplug.atStart = atStart;
    Use(unplug, actions);
    std::string detail = "in " + std::to_string(fromMs) + " ms";
    if (m_rng.Chance(650)) {
        // Counted from the same moment as fromMs: gone at 2000 and away for 500 gives a return at
        // 2500.
        const uint64_t back = fromMs + m_rng.Between(50, 15000);
        FaultRule replug = Rule(FaultAction::Replug, static_cast<uint32_t>(back));
        replug.atStart = atStart;
        Use(replug, actions);
        detail += ", back in " + std::to_string(back) + " ms";
    }
    Apply(FaultKind::Unplug, detail);
}

void FaultyCable::DrawShortMessage(std::vector<PeerAction>& actions) {
    const uint64_t at = m_rng.Below(3000);
    FaultAction action = FaultAction::ShortData;
    uint32_t shortMessage = 0;
    switch (m_rng.Below(3)) {
    case 0:
        // Status 90 in the low byte, the drawn note above it and velocity 40 above that: note 3C
        // gives 00403C90.
        shortMessage = 0x00400090u | (static_cast<uint32_t>(m_rng.Below(0x80)) << 8);
        break;
    case 1:
        action = FaultAction::ShortError;
        // Any 24-bit value, so the bytes need not form a valid MIDI message.
        shortMessage = static_cast<uint32_t>(m_rng.Below(0x1000000));
        break;
    default:
        action = FaultAction::ShortMore;
        shortMessage = 0x00007FB0u;
        break;
    }
    FaultRule rule = Rule(action, static_cast<uint32_t>(at));
    rule.word = shortMessage;
    Use(rule, actions);
    Apply(FaultKind::ShortMessage, "in " + std::to_string(at) + " ms", Blind::None, true);
}

} // namespace qvz
