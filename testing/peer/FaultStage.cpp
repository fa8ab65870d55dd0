/*
 * Carries one request at a time through its course and turns the instrument's answer into timed
 * port actions, with fault rules changing it on the way. Begin counts the message, Receive fetches
 * the answer and resets the answer state, Apply either edits the request or answer at once or
 * records what to do later, and Deliver builds the bytes and schedules them. Held-back answers, a
 * running resend cycle, the busy spans and the tags awaiting delivery outlast a single request. A
 * rule applied outside its phase is ignored, so the order of calls decides what takes effect.
 */
#include "testing/peer/FaultStage.h"

#include "instrument/VirtualInstrument.h"
#include "protocol/Protocol.h"
#include "protocol/Replies.h"

#include <algorithm>

namespace qvz {

namespace {
// Both the room given to BuildStatusReply, whose return value then sets the real length, and the
// answer length that StatusDelayMs times.
constexpr size_t kStatusReplyBytes = 9;
} // namespace

// Actions not listed count as Answer rules, so a new request or side action needs its case here;
// otherwise Apply sends it to ApplyAnswer.
FaultPhase PhaseOf(FaultAction action) {
    switch (action) {
    case FaultAction::Resend:
    case FaultAction::RequestCorrupt:
        return FaultPhase::Request;
    case FaultAction::Unplug:
    case FaultAction::Replug:
    case FaultAction::DeviceChange:
    case FaultAction::ShortData:
    case FaultAction::ShortError:
    case FaultAction::ShortMore:
        return FaultPhase::Side;
    default:
        return FaultPhase::Answer;
    }
}

void FaultStage::Stream::Append(const Stream& other) {
    bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
    tags.insert(tags.end(), other.tags.begin(), other.tags.end());
}

// Kind and number are fixed from the bytes as sent, so a later RequestCorrupt does not change
// which rules aim at this request. An answer not yet delivered is given up here.
void FaultStage::Begin(const uint8_t* bytes, size_t length, uint64_t nowMs) {
    m_nowMs = nowMs;
    m_kind = ClassifyRequest(bytes, length);
    m_number = ++m_counts[static_cast<size_t>(m_kind)];
    m_request.assign(bytes, bytes + length);
    m_received = false;
    m_answering = false;
}

// With resend=2 the aimed packet takes m_resendsLeft from 2 to 1 and the next one to 0, both
// answered 02; the third goes to the instrument as it is and ends the cycle.
bool FaultStage::Receive() {
    m_received = true;
    std::optional<InstrumentReply> reply;
    if (m_kind == RequestKind::Packet && m_resendCycle && m_resendsLeft > 0) {
        // A packet asked for again is one the instrument did not take: it arrives marked as
        // damaged (a byte above 7F), so that it is counted and not stored, and the answer is
        // 02 whatever the instrument says to the damage.
        --m_resendsLeft;
        std::vector<uint8_t> damaged = m_request;
        // More than 8 bytes means that index 7 exists and is not the last byte, so the end of the
        // message stays intact.
        if (damaged.size() > 8) {
            damaged[7] |= 0x80;
        }
        m_instrument.Receive(damaged.data(), damaged.size());
        reply.emplace(InstrumentReply{static_cast<uint32_t>(StatusDelayMs()),
                                      std::vector<uint8_t>(kStatusReplyBytes)});
        reply->bytes.resize(BuildStatusReply(kCmdData, 0x40, kStatusResend, reply->bytes.data()));
    } else {
        // Only a packet that gets through ends the cycle; requests of other kinds in between leave
        // it standing.
        if (m_kind == RequestKind::Packet) {
            m_resendCycle = false;
        }
        reply = m_instrument.Receive(m_request.data(), m_request.size());
    }
    if (!reply) {
        return false;
    }
    m_answering = true;
    // The tag is cleared here too, so SetAnswerTag has to be called after Receive and before
    // Deliver.
    m_answer = std::move(reply->bytes);
    m_answerTag = 0;
    m_baseDelayMs = reply->delayMs;
    m_extraDelayMs = 0;
    m_drop = false;
    m_merge = false;
    m_wireOps.clear();
    m_wireAdded = 0;
    m_duplicatesInBuffer.clear();
    m_duplicatesLater.clear();
    m_cuts.reset();
    m_stepMs = 0;
    return true;
}

// Classifies m_request again instead of using m_kind, because a RequestCorrupt may have turned it
// into another kind since Begin.
uint64_t FaultStage::StatusDelayMs() const {
    // Timed by the request as the instrument received it.
    return m_instrument.ReplyDelayMs(ClassifyRequest(m_request.data(), m_request.size()),
                                     m_request.size(), kStatusReplyBytes);
}

// Duplicates repeat the bare answer without inserted or surrounding bytes: a 9-byte answer with
// one insert and one duplicate, nothing held, gives 10 + 9 = 19.
size_t FaultStage::DeliveryBytes() const {
    return m_held.bytes.size() + WireBytes() + m_duplicatesInBuffer.size() * m_answer.size();
}

void FaultStage::Apply(const FaultRule& rule, std::vector<PeerAction>& actions, uint64_t tag) {
    switch (PhaseOf(rule.action)) {
    case FaultPhase::Request:
        if (!m_received) {
            ApplyRequest(rule);
        }
        break;
    case FaultPhase::Answer:
        if (m_answering) {
            ApplyAnswer(rule, tag);
        }
        break;
    case FaultPhase::Side:
        ApplySide(rule, actions);
        break;
    }
}

void FaultStage::ApplyRequest(const FaultRule& rule) {
    if (rule.action == FaultAction::RequestCorrupt) {
        if (rule.value < m_request.size()) {
            m_request[rule.value] ^= rule.mask;
        }
    } else if (rule.action == FaultAction::Resend && !m_resendCycle) {
        // The repeats belong to the cycle, so a rule aimed at every packet does not restart it.
        m_resendCycle = true;
        m_resendsLeft = rule.value;
    }
}

// Status, Corrupt and Extend change m_answer at once, so their order matters: a Corrupt after a
// Status hits the status reply, while one before it is overwritten. The other actions only record
// what Deliver is to do.
void FaultStage::ApplyAnswer(const FaultRule& rule, uint64_t tag) {
    switch (rule.action) {
    case FaultAction::Drop:
        m_drop = true;
        break;
    case FaultAction::Status:
        // The instrument answers this status instead, and takes the time it takes for it.
        m_answer.resize(kStatusReplyBytes);
        if (m_request.size() >= 7) {
            m_answer.resize(BuildStatusReply(m_request[5],
                                             static_cast<uint8_t>(m_request[6] + 0x40),
                                             static_cast<uint8_t>(rule.value), m_answer.data()));
        }
        // Replaces the base delay only; what Delay rules add is kept apart and survives a Status
        // on either side of them.
        m_baseDelayMs = StatusDelayMs();
        break;
    case FaultAction::Corrupt:
        if (rule.value < m_answer.size()) {
            m_answer[rule.value] ^= rule.mask;
        }
        break;
    case FaultAction::Extend:
        m_answer.insert(m_answer.empty() ? m_answer.end() : m_answer.end() - 1, rule.bytes.begin(),
                        rule.bytes.end());
        break;
    case FaultAction::Delay:
        // Delays add up: 10 and 20 give 30 ms.
        m_extraDelayMs += rule.value;
        break;
    case FaultAction::Split: {
        std::vector<uint32_t> cuts{rule.value};
        cuts.insert(cuts.end(), rule.cuts.begin(), rule.cuts.end());
        // A later Split replaces the cuts of an earlier one.
        m_cuts = std::move(cuts);
        m_stepMs = rule.stepMs;
        break;
    }
    case FaultAction::Merge:
        m_merge = true;
        break;
    case FaultAction::Duplicate:
        if (rule.value == 0) {
            m_duplicatesInBuffer.push_back(tag);
        } else {
            m_duplicatesLater.emplace_back(rule.value, tag);
        }
        break;
    case FaultAction::Insert:
        m_wireOps.push_back({rule.action, rule.value, Stream{{rule.mask}, {}}});
        // Kept in step with m_wireOps so that WireBytes need not build the delivery.
        m_wireAdded += 1;
        break;
    case FaultAction::Before:
    case FaultAction::After: {
        Stream added{rule.bytes, {}};
        if (tag != 0) {
            added.tags.push_back(tag);
        }
        m_wireOps.push_back({rule.action, 0, std::move(added)});
        m_wireAdded += rule.bytes.size();
        break;
    }
    default:
        break;
    }
}

void FaultStage::ApplySide(const FaultRule& rule, std::vector<PeerAction>& actions) {
    switch (rule.action) {
    case FaultAction::Unplug:
        actions.emplace_back(PeerAction::Kind::Unplug, rule.value);
        break;
    case FaultAction::Replug:
        actions.emplace_back(PeerAction::Kind::Replug, rule.value);
        break;
    case FaultAction::DeviceChange:
        actions.emplace_back(PeerAction::Kind::DeviceChange, rule.value);
        break;
    case FaultAction::ShortData:
    case FaultAction::ShortError:
    case FaultAction::ShortMore: {
        PeerAction& action = actions.emplace_back(PeerAction::Kind::ShortMessage, rule.value);
        action.shortKind = rule.action == FaultAction::ShortData ? PeerAction::ShortKind::Data
                           : rule.action == FaultAction::ShortError
                               ? PeerAction::ShortKind::Error
                               : PeerAction::ShortKind::MoreData;
        action.shortMessage = rule.word;
        break;
    }
    default:
        break;
    }
}

// Each operation works on the result of those before it: an Insert at 0 written after a Before
// lands ahead of the added bytes, one written in front of it lands behind them.
FaultStage::Stream FaultStage::BuildDelivery() const {
    Stream stream{m_answer, {}};
    if (m_answerTag != 0) {
        stream.tags.push_back(m_answerTag);
    }
    for (const WireOp& op : m_wireOps) {
        if (op.action == FaultAction::Insert) {
            // A position past the end appends.
            const size_t at = std::min<size_t>(op.position, stream.bytes.size());
            stream.bytes.insert(stream.bytes.begin() + static_cast<ptrdiff_t>(at),
                                op.added.bytes.begin(), op.added.bytes.end());
        } else if (op.action == FaultAction::Before) {
            Stream joined = op.added;
            joined.Append(stream);
            stream = std::move(joined);
        } else {
            stream.Append(op.added);
        }
    }
    for (const uint64_t tag : m_duplicatesInBuffer) {
        stream.Append(
            Stream{m_answer, tag != 0 ? std::vector<uint64_t>{tag} : std::vector<uint64_t>{}});
    }
    return stream;
}

void FaultStage::Deliver(std::vector<PeerAction>& actions) {
    if (!m_answering) {
        return;
    }
    m_answering = false;
    // Merge wins over Drop. A dropped answer takes its duplicates with it and leaves m_held for a
    // later one.
    if (m_drop && !m_merge) {
        return;
    }
    Stream stream = BuildDelivery();
    const uint64_t delayMs = AnswerDelayMs();
    // Later copies are never cut. They claim their moments first, so a split answer that would
    // enclose one is moved behind it.
    for (const auto& [laterMs, tag] : m_duplicatesLater) {
        Stream copy{m_answer, tag != 0 ? std::vector<uint64_t>{tag} : std::vector<uint64_t>{}};
        Schedule(std::move(copy), delayMs + laterMs, actions, nullptr, 0);
    }
    // Only bytes and tags are held; this answer's delay and cuts are not used for the joined
    // delivery.
    if (m_merge) {
        m_held.Append(stream);
        return;
    }
    // Held bytes go in front, so cut positions count from their start.
    if (!m_held.bytes.empty()) {
        Stream merged = std::move(m_held);
        m_held = Stream{};
        merged.Append(stream);
        stream = std::move(merged);
    }
    Schedule(std::move(stream), delayMs, actions, m_cuts ? &*m_cuts : nullptr, m_stepMs);
}

void FaultStage::Schedule(Stream stream, uint64_t delayMs, std::vector<PeerAction>& actions,
                          const std::vector<uint32_t>* cuts, uint32_t stepMs) {
    if (stream.bytes.empty()) {
        return;
    }
    std::vector<size_t> at;
    if (cuts != nullptr) {
        for (const uint32_t cut : *cuts) {
            // Cuts at 0 or past the last byte would make empty buffers. For 9 bytes, cuts 4, 4 and
            // 12 leave only 4: parts of 4 and 5 bytes.
            if (cut > 0 && cut < stream.bytes.size()) {
                at.push_back(cut);
            }
        }
        std::sort(at.begin(), at.end());
        at.erase(std::unique(at.begin(), at.end()), at.end());
    }
    std::vector<std::vector<uint8_t>> parts;
    size_t from = 0;
    for (const size_t cut : at) {
        parts.emplace_back(stream.bytes.begin() + static_cast<ptrdiff_t>(from),
                           stream.bytes.begin() + static_cast<ptrdiff_t>(cut));
        from = cut;
    }
    parts.emplace_back(stream.bytes.begin() + static_cast<ptrdiff_t>(from), stream.bytes.end());
    if (parts.size() == 1) {
        stepMs = 0;
    }

    const uint64_t now = m_nowMs;
    uint64_t start = now + delayMs;
    const uint64_t span = uint64_t{stepMs} * (parts.size() - 1);
    std::erase_if(m_busy, [now](const auto& busy) { return busy.second < now; });
    // Deliveries in one buffer each may share a moment; a delivery in pieces may neither
    // enclose another delivery nor fall inside one.
    for (bool moved = true; moved;) {
        // Moving past one span can run into another already checked, so the scan repeats until
        // nothing moves. It ends because start only grows.
        moved = false;
        for (const auto& [begin, end] : m_busy) {
            // With 100 to 120 busy, a single buffer due at 110 moves to 121, and so does a split
            // one from 90 to 110. Two single buffers at 100 both stay.
            if (start <= end && start + span >= begin && (span > 0 || end > begin)) {
                start = end + 1;
                moved = true;
            }
        }
    }
    m_busy.emplace_back(start, start + span);
    for (size_t i = 0; i < parts.size(); ++i) {
        // Back to a delay from now: start 121, now 100 and steps of 10 give 21 and 31.
        const uint64_t due = start + i * stepMs - now;
        PeerAction& reply = actions.emplace_back(
            PeerAction::Kind::Reply, static_cast<uint32_t>(std::min<uint64_t>(due, UINT32_MAX)),
            std::move(parts[i]));
        // The note sits on the last piece, so the tags can be claimed once the whole delivery has
        // gone out.
        if (i + 1 == parts.size() && !stream.tags.empty()) {
            reply.note = m_nextNote++;
            m_deliveryTags.emplace(reply.note, std::move(stream.tags));
        }
    }
}

// Hands the tags over once; an unknown note or a second call gives an empty list.
std::vector<uint64_t> FaultStage::TakeTags(uint64_t note) {
    std::vector<uint64_t> tags;
    if (auto it = m_deliveryTags.find(note); it != m_deliveryTags.end()) {
        tags = std::move(it->second);
        m_deliveryTags.erase(it);
    }
    return tags;
}

} // namespace qvz
