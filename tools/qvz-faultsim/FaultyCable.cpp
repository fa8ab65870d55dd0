/*
 * Passes requests to a virtual instrument and spoils the traffic both ways by random draws.
 * OnRequest classifies and numbers a request, may damage it, and hands each reply to Answer, which
 * may alter, drop, delay, repeat or hold it before Schedule puts it on the clock. OnDelivered runs
 * as a reply arrives and, together with LookBackForStale at the next request, finds replies that
 * could pass for the answer to a different request. Faults are logged through Apply, which also
 * tracks whether all of them so far were benign.
 */
#include "tools/qvz-faultsim/FaultyCable.h"

#include "protocol/Protocol.h"
#include "protocol/Replies.h"

#include <algorithm>
#include <cstdio>

namespace qvz {

namespace {

// The shortest status reply: command at position 5, sub-command at 6, status at 7 and the end byte
// at 8.
constexpr size_t kStatusReplyBytes = 9;

std::string Hex2(uint8_t value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

// Lower-case letters do not count: 'A' with bit 0x20 flipped becomes 'a' and is no longer a digit
// here.
bool IsUpperHexDigit(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool IsAreaReply(const std::vector<uint8_t>& reply) {
    return reply.size() >= 8 && reply[5] == kCmdData && reply[6] == 0x41;
}

bool IsModelReply(const std::vector<uint8_t>& reply) {
    return reply.size() >= 8 && reply[5] == kCmdMode && reply[6] == 0x42;
}

// A reply whose position 7 is a status byte.
bool IsStatusReply(const std::vector<uint8_t>& reply) {
    // The length is tested first because the frame test and the status byte rely on it. Area and
    // model replies are ruled out by their command pairs, since their position 7 is not a status.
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
    // A made-up reply of the mode group still matters, because the reason above holds only for the
    // instrument's own replies.
    return reply.command != kCmdMode || !reply.genuine;
}

// Bytes and reply records grow in the same order, so the records keep matching the bytes. The
// other stream must be a different object, as a vector cannot insert its own range.
void FaultyCable::Stream::Append(const Stream& other) {
    bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
    replies.insert(replies.end(), other.replies.begin(), other.replies.end());
}

// Scheduled callbacks capture this object, so it must outlive them. The random choices share one
// seeded generator: adding, removing or moving a draw changes what later draws give for the same
// seed.
FaultyCable::FaultyCable(VirtualInstrument& instrument, IDeliveryScheduler& clock,
                         CVirtualMidi& ports, uint64_t seed, const FaultRates& rates,
                         bool unplugAtModeOn)
    : m_instrument(instrument), m_clock(clock), m_ports(ports), m_rng(seed, 1), m_rates(rates),
      m_unplugAtModeOn(unplugAtModeOn) {}

// Stamps the fault with the request current at the time of the call. For a fault found on delivery
// that may be a later request than the one the reply belongs to. A single fault that is not benign
// clears m_onlyBenign for good.
void FaultyCable::Apply(FaultKind kind, std::string detail, Blind blind, bool benign) {
    m_log.push_back({m_clock.NowMs(), kind, m_kind, m_number, std::move(detail), blind, benign});
    m_onlyBenign = m_onlyBenign && benign;
}

// How long an answer to the current request may take, in ticks of 500 ms: 15 s for the model and
// mode-on requests, 120 s for the four kinds around packets, 5 s for the rest. Answer measures its
// delays against this.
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

void FaultyCable::DrawStartFaults() {
    // The rate serves only as a switch here: any value above zero gives the same fixed odds.
    if (m_rates[FaultKind::Unplug] > 0 && m_rng.Chance(150)) {
        DrawUnplug(m_rng.Below(9000));
    }
}

void FaultyCable::OnRequest(const uint8_t* bytes, size_t n, PeerLink& link) {
    const RequestKind kind = ClassifyRequest(bytes, n);
    if (kind != RequestKind::Unknown) {
        // The serial runs across all known requests, while m_number counts within one kind. Both
        // are set before the instrument answers, because Answer stores the serial with the reply
        // and Apply logs the number.
        const uint64_t previous = m_serial++;
        m_kind = kind;
        m_number = ++m_counts[static_cast<size_t>(kind)];
        m_expectedCommand = bytes[5];
        // A reply carries the request's command and its sub-command plus 0x40, so a request with
        // 01 awaits 41.
        m_expectedSubCommand = bytes[6] + 0x40;
        LookBackForStale(previous);
    } else {
        // The serial and the awaited pair stay those of the last known request, so replies are
        // still judged against that one.
        m_kind = kind;
        m_number = 0;
    }

    // The damage is done to a copy, after the kind was taken from the original bytes: what the
    // sender awaits does not change when the instrument receives something else.
    std::vector<uint8_t> request(bytes, bytes + n);
    if (!request.empty() && Draw(FaultKind::RequestCorrupt)) {
        CorruptRequest(request);
    }
    for (InstrumentAction& action : m_instrument.Receive(request.data(), request.size())) {
        switch (action.kind) {
        case InstrumentAction::Kind::Reply:
            Answer(std::move(action.bytes), action.delayMs, link);
            break;
        case InstrumentAction::Kind::Unplug:
            link.Unplug(action.delayMs);
            break;
        case InstrumentAction::Kind::Replug:
            link.Replug(action.delayMs);
            break;
        }
    }
    if (Draw(FaultKind::Unplug)) {
        DrawUnplug(m_rng.Below(3000));
    } else if (kind == RequestKind::ModeOn && m_number == 1 && m_unplugAtModeOn) {
        // Gone before the answer: the installer reconnects 10 s after the device change and
        // finds the ports again when they are back by then.
        const uint64_t back =
            m_rng.Chance(800) ? m_rng.Between(50, 9000) : m_rng.Between(9001, 30000);
        // A return within 9000 ms counts as benign, which leaves a second before the reconnect at
        // 10 s. A return drawn from 9001 ms upward does not.
        m_ports.ScheduleUnplug(0);
        m_ports.ScheduleReplug(static_cast<uint32_t>(back));
        Apply(FaultKind::Unplug, "before the answer, back in " + std::to_string(back) + " ms",
              Blind::None, back <= 9000);
    }
    if (Draw(FaultKind::ShortMessage)) {
        DrawShortMessage();
    }
    if (m_notice && Draw(FaultKind::DeviceChange)) {
        const uint64_t at = m_rng.Below(3000);
        // The callback is read from the member when the time comes, not copied now, so it must
        // still be set then.
        m_clock.Schedule(static_cast<uint32_t>(at), [this] { m_notice(); });
        Apply(FaultKind::DeviceChange, "in " + std::to_string(at) + " ms", Blind::None, true);
    }
}

// A reply that came in before this request but may be read after it, and that has the kind
// this request awaits, can be taken for its answer.
void FaultyCable::LookBackForStale(uint64_t previous) {
    // Holds the deliveries made since the last known request. Each is checked against the new
    // request's awaited pair, and its recorded cause is what gets logged.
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
    // Each delivery is weighed against one following request only; keeping it would report it
    // again at every later one.
    m_recent.clear();
}

// The request must not be empty. The mask is never zero, so the XOR always changes the byte.
void FaultyCable::CorruptRequest(std::vector<uint8_t>& request) {
    const size_t pos = m_rng.Below(request.size());
    const uint8_t mask = static_cast<uint8_t>(m_rng.Between(1, 255));
    const uint8_t old = request[pos];
    request[pos] ^= mask;
    const uint8_t now = request[pos];
    Blind blind = Blind::None;
    // Looks for damage that still reads as valid content. A device byte up to 7F remains a data
    // byte, and an area digit can turn into another digit: 33 with mask 01 becomes 32, '3' read as
    // '2'.
    if (m_kind == RequestKind::Device && pos == 7 && now <= 0x7F) {
        blind = Blind::DeviceRequest;
    } else if (m_kind == RequestKind::Area && pos >= 7 && pos <= 18 && IsUpperHexDigit(now)) {
        blind = Blind::AreaRequest;
    }
    // Inside a packet's checked bytes the instrument sees the damage and asks again.
    const bool benign = m_kind == RequestKind::Packet && pos >= 7 && pos + 1 < request.size();
    Apply(FaultKind::RequestCorrupt,
          "byte " + std::to_string(pos) + " " + Hex2(old) + "->" + Hex2(now), blind, benign);
}

void FaultyCable::CorruptReply(std::vector<uint8_t>& reply) {
    const size_t pos = m_rng.Below(reply.size());
    const uint8_t mask = static_cast<uint8_t>(m_rng.Between(1, 255));
    const uint8_t old = reply[pos];
    reply[pos] ^= mask;
    const uint8_t now = reply[pos];
    Blind blind = Blind::None;
    // The reply is tested after the change, so damage that breaks the frame is not counted here.
    // What counts is a failure status turned into success, which leaves nothing to notice.
    if (IsStatusReply(reply) && pos == 7 && now == kStatusOk && old != kStatusOk) {
        blind = Blind::ReplyStatus;
    } else if (IsAreaReply(reply) && pos >= 7 && pos + 1 < reply.size()) {
        // The area checksum counts only the 7-bit data bytes: a top-bits byte may change
        // unseen, and a byte turned real-time vanishes from the message.
        const bool topBits = (pos - 7) % 8 == 0 && pos + 2 < reply.size();
        // Top-bits bytes lead groups of eight, at positions 7, 15, 23 and so on, short of the last
        // two bytes. In the second case 78 with mask 80 becomes F8, a real-time byte.
        if ((topBits && now <= 0x7F) || now >= 0xF8) {
            blind = Blind::AreaTopBits;
        }
    }
    Apply(FaultKind::ReplyCorrupt,
          "byte " + std::to_string(pos) + " " + Hex2(old) + "->" + Hex2(now), blind);
}

// The order of the steps matters. Content is changed first, so that the resend count and the
// stored command pair describe what will arrive; timing follows, then additions around the reply,
// then merging and splitting.
void FaultyCable::Answer(std::vector<uint8_t> reply, uint32_t delayMs, PeerLink& /*link*/) {
    if (reply.empty()) {
        return;
    }
    if (IsStatusReply(reply)) {
        // At most one of the two status faults is applied to a reply. Each is logged before the
        // byte is overwritten, because the detail quotes the old status.
        if (m_kind == RequestKind::Packet && Draw(FaultKind::StatusResend)) {
            Apply(FaultKind::StatusResend, "status " + Hex2(reply[7]) + "->02", Blind::None, true);
            reply[7] = kStatusResend;
        } else if (Draw(FaultKind::StatusFailure)) {
            // 02 is a failure too for every reply but the packet's.
            static constexpr uint8_t kFailures[] = {0x00, 0x02, 0x03, 0x04, 0x10, 0x7F};
            const uint8_t status = kFailures[m_rng.Below(sizeof kFailures)];
            Apply(FaultKind::StatusFailure, "status " + Hex2(reply[7]) + "->" + Hex2(status));
            reply[7] = status;
        }
    }
    if (Draw(FaultKind::ReplyVariant)) {
        reply[2] = static_cast<uint8_t>(0x50 | m_rng.Below(16));
        reply[4] = static_cast<uint8_t>(m_rng.Below(0x80));
        std::string detail = "byte 2 " + Hex2(reply[2]) + ", byte 4 " + Hex2(reply[4]);
        if (IsStatusReply(reply)) {
            // The extra bytes go in ahead of the end byte and behind the status, so a nine-byte
            // reply grows to between 10 and 15 bytes with its status still at position 7.
            const uint64_t extra = m_rng.Between(1, 6);
            for (uint64_t k = 0; k < extra; ++k) {
                reply.insert(reply.end() - 1, static_cast<uint8_t>(m_rng.Below(0x80)));
            }
            detail += ", " + std::to_string(extra) + " bytes behind the status";
        }
        Apply(FaultKind::ReplyVariant, detail, Blind::None, true);
    }
    if (Draw(FaultKind::ReplyCorrupt)) {
        CorruptReply(reply);
    }
    // Counts after any corruption, so a status damaged into a resend counts too. A reply that no
    // longer passes as a status reply leaves the count as it was.
    if (m_kind == RequestKind::Packet && IsStatusReply(reply)) {
        // The installer sends a packet at most four times.
        m_resendsInRow = reply[7] == kStatusResend ? m_resendsInRow + 1 : 0;
        // Up to three resends still leave a sending to come; the fourth uses up the last one.
        // Testing for equality logs this once per unbroken row.
        if (m_resendsInRow == 4) {
            Apply(FaultKind::StatusResend, "a fourth resend asked for in a row");
        }
    }
    if (Draw(FaultKind::ReplyDrop)) {
        Apply(FaultKind::ReplyDrop, "");
        return;
    }

    uint64_t delay = delayMs;
    FaultKind cause = FaultKind::ReplyDelay;
    const uint64_t budget = BudgetMs();
    if (Draw(FaultKind::ReplyLate)) {
        // Lands at least half a second past the budget: for a packet the extra is 120500 to 140000
        // ms.
        const uint64_t extra = m_rng.Between(budget + 500, budget + 20000);
        Apply(FaultKind::ReplyLate, "+" + std::to_string(extra) + " ms");
        delay += extra;
        cause = FaultKind::ReplyLate;
    } else if (budget > delayMs + 3000 && Draw(FaultKind::ReplyDelay)) {
        // The condition above keeps this unsigned subtraction from wrapping. With a budget of 5000
        // and an answer after 100 ms, up to 2900 ms may be added; one branch caps that at 2000 so
        // that short delays come up more often.
        const uint64_t most = budget - 2000 - delayMs; // room for the handling on the way
        const uint64_t extra =
            m_rng.Between(1, m_rng.Chance(700) ? std::min<uint64_t>(most, 2000) : most);
        Apply(FaultKind::ReplyDelay, "+" + std::to_string(extra) + " ms", Blind::None, true);
        delay += extra;
    }

    Stream stream;
    stream.bytes = reply;
    // The pair is read after corruption, so the record says what the reply now claims to be. The
    // serial ties it to its request, and the cause is the fault to log if it arrives out of turn.
    stream.replies.push_back({reply[5], reply[6], true, m_serial, cause});
    if (Draw(FaultKind::RealTime)) {
        AddRealTime(stream);
    }
    if (Draw(FaultKind::Foreign)) {
        AddForeign(stream);
    }
    if (Draw(FaultKind::ReplyDuplicate)) {
        Stream copy;
        // The copy starts from the bare reply, without real-time or foreign bytes, and keeps the
        // same serial. In one buffer it is benign. Sent later it skips merging and splitting, and
        // may arrive while another request is waiting.
        copy.bytes = reply;
        copy.replies.push_back({reply[5], reply[6], true, m_serial, FaultKind::ReplyDuplicate});
        if (m_rng.Chance(500)) {
            Apply(FaultKind::ReplyDuplicate, "twice in one buffer", Blind::None, true);
            stream.Append(copy);
        } else {
            const uint64_t later = m_rng.Between(1, 8000);
            Apply(FaultKind::ReplyDuplicate, "again " + std::to_string(later) + " ms later");
            Schedule(std::move(copy), delay + later, false);
        }
    }
    if (Draw(FaultKind::ReplyMerge)) {
        Apply(FaultKind::ReplyMerge, "held for the next delivery");
        // The reply waits until a later one gets past this point, and then goes out with that
        // one's delay, its own being dropped. Several held replies pile up in order.
        m_held.Append(stream);
        return;
    }
    if (!m_held.bytes.empty()) {
        Stream merged = std::move(m_held);
        // A moved-from stream has no guaranteed content, so it is reset; otherwise old bytes might
        // go out again. The held bytes come first, keeping the older reply ahead.
        m_held = Stream{};
        merged.Append(stream);
        stream = std::move(merged);
    }
    const bool split = Draw(FaultKind::ReplySplit);
    Schedule(std::move(stream), delay, split);
}

void FaultyCable::AddRealTime(Stream& stream) {
    const uint64_t count = m_rng.Between(1, 3);
    for (uint64_t k = 0; k < count; ++k) {
        // The position may equal the size, which appends. MIDI allows real-time bytes even inside
        // a SysEx, so the message keeps its meaning.
        const size_t at = m_rng.Below(stream.bytes.size() + 1);
        stream.bytes.insert(stream.bytes.begin() + static_cast<ptrdiff_t>(at),
                            static_cast<uint8_t>(0xF8 + m_rng.Below(8)));
    }
    Apply(FaultKind::RealTime, std::to_string(count) + " bytes", Blind::None, true);
}

// Adds one of several kinds of unrelated traffic before or after the answer. Only the well-formed
// reply of another kind gets a reply record, as the others are not meant to be accepted as
// replies.
void FaultyCable::AddForeign(Stream& stream) {
    Stream foreign;
    std::string what;
    const std::vector<uint8_t> expected = stream.bytes;
    switch (m_rng.Below(9)) {
    case 0:
        foreign.bytes = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
        what = "another maker's SysEx";
        break;
    case 1:
        foreign.bytes = {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x01, 0x00,
                         0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF7};
        what = "a universal identity reply";
        break;
    case 2:
    case 3: {
        // The awaited reply, saying success, in a frame the header test must refuse.
        uint8_t head[kStatusReplyBytes];
        BuildStatusReply(static_cast<uint8_t>(m_expectedCommand),
                         static_cast<uint8_t>(m_expectedSubCommand), kStatusOk, head);
        foreign.bytes.assign(head, head + sizeof head);
        if (m_rng.Chance(500)) {
            foreign.bytes[2] = m_rng.Chance(500) ? 0x40 : 0x60;
            what = "the awaited reply with byte 2 not 5x";
        } else {
            foreign.bytes[3] = 0x02;
            what = "the awaited reply with byte 3 not 03";
        }
        break;
    }
    case 4: {
        static constexpr std::pair<uint8_t, uint8_t> kUnknown[] = {
            {0x02, 0x40}, {0x06, 0x41}, {0x05, 0x43}, {0x00, 0x43}, {0x7F, 0x7F}};
        const auto [command, subCommand] = kUnknown[m_rng.Below(5)];
        foreign.bytes.resize(kStatusReplyBytes);
        BuildStatusReply(command, subCommand, kStatusOk, foreign.bytes.data());
        what = "a reply of no known kind";
        break;
    }
    case 5: {
        // A well-formed reply of another kind than the one awaited; the low nibble of byte 2
        // is not examined.
        std::pair<uint8_t, uint8_t> pair;
        // Draws again while the pair is the awaited one. The table holds other pairs as well, so
        // the loop can end.
        do {
            pair = kReplyPairs[m_rng.Below(sizeof kReplyPairs / sizeof kReplyPairs[0])];
        } while (pair.first == m_expectedCommand && pair.second == m_expectedSubCommand);
        foreign.bytes.resize(kStatusReplyBytes);
        BuildStatusReply(pair.first, pair.second, kStatusOk, foreign.bytes.data());
        foreign.bytes[2] = static_cast<uint8_t>(0x50 | m_rng.Below(16));
        // Recorded as not genuine, with serial 0. It is harmless now, but by the time it is read a
        // later request may await this very pair, and the record lets that be noticed.
        foreign.replies.push_back({pair.first, pair.second, false, 0, FaultKind::Foreign});
        what = "a reply of another kind, " + Hex2(pair.first) + " " + Hex2(pair.second);
        break;
    }
    case 6:
        foreign.bytes = {0xF0, kMakerId, 0x50, 0x03, 0x00, 0x03, 0x40};
        // This text is compared below to force the bytes ahead of the answer, so the two places
        // must be changed together.
        what = "an unfinished SysEx";
        break;
    case 7: {
        const uint64_t count = m_rng.Between(1, 8);
        for (uint64_t k = 0; k < count; ++k) {
            foreign.bytes.push_back(static_cast<uint8_t>(m_rng.Below(0x80)));
        }
        if (m_rng.Chance(500)) {
            foreign.bytes.push_back(kSysExEnd);
        }
        what = "stray bytes outside a SysEx";
        break;
    }
    default: {
        foreign.bytes = {0xF0, kMakerId, 0x50, 0x03, 0x00, 0x03, 0x41};
        // With the seven bytes in front and the end byte, the whole comes to between 4108 and 5107
        // bytes.
        const size_t length = 4100 + m_rng.Below(1000);
        for (size_t k = 0; k < length; ++k) {
            foreign.bytes.push_back(static_cast<uint8_t>(m_rng.Below(0x80)));
        }
        foreign.bytes.push_back(kSysExEnd);
        what = "an overlong SysEx of " + std::to_string(foreign.bytes.size()) + " bytes";
        break;
    }
    }
    // An unfinished SysEx takes in every data byte that follows until a status byte ends it,
    // so it goes where the answer's own F0 ends it.
    const bool before = m_rng.Chance(500) || what == "an unfinished SysEx";
    Apply(FaultKind::Foreign, what + (before ? ", before" : ", after"), Blind::None, true);
    if (before) {
        foreign.Append(stream);
        stream = std::move(foreign);
    } else {
        stream.Append(foreign);
    }
}

void FaultyCable::Schedule(Stream stream, uint64_t delayMs, bool split) {
    if (stream.bytes.empty()) {
        return;
    }
    std::vector<std::vector<uint8_t>> parts;
    uint64_t stepMs = 0;
    if (split && stream.bytes.size() >= 2) {
        const uint64_t wanted = m_rng.Between(1, 3);
        std::vector<size_t> cuts;
        for (uint64_t k = 0; k < wanted; ++k) {
            // A cut lies between 1 and the size less one, so no piece is empty. Equal cuts are
            // dropped below: cuts 3, 3 and 6 in nine bytes leave three pieces of three.
            cuts.push_back(1 + m_rng.Below(stream.bytes.size() - 1));
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        stepMs = m_rng.Below(21);
        size_t from = 0;
        for (size_t cut : cuts) {
            parts.emplace_back(stream.bytes.begin() + static_cast<ptrdiff_t>(from),
                               stream.bytes.begin() + static_cast<ptrdiff_t>(cut));
            from = cut;
        }
        parts.emplace_back(stream.bytes.begin() + static_cast<ptrdiff_t>(from), stream.bytes.end());
        Apply(FaultKind::ReplySplit,
              std::to_string(parts.size()) + " buffers " + std::to_string(stepMs) + " ms apart",
              Blind::None, true);
    } else {
        parts.push_back(std::move(stream.bytes));
    }

    const uint64_t now = m_clock.NowMs();
    uint64_t start = now + delayMs;
    const uint64_t span = stepMs * (parts.size() - 1);
    // Windows that ended before now cannot clash with a start at or after now, so they are
    // dropped.
    std::erase_if(m_busy, [now](const auto& busy) { return busy.second < now; });
    // Deliveries in one buffer each may share a moment; a delivery in pieces may neither
    // enclose another delivery nor fall inside one.
    for (bool moved = true; moved;) {
        moved = false;
        // The windows are not sorted, and stepping past one may run into another, so the scan
        // repeats until nothing moves. With 100 to 140 busy, a delivery at 120 lasting 20 ms moves
        // to 141 and ends at 161. The start only grows, so this ends.
        for (const auto& [begin, end] : m_busy) {
            if (start <= end && start + span >= begin && (span > 0 || end > begin)) {
                start = end + 1;
                moved = true;
            }
        }
    }
    m_busy.emplace_back(start, start + span);
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        // A split reply is complete only with its last piece, so the records travel with that one.
        std::vector<Carried> replies = last ? stream.replies : std::vector<Carried>{};
        const uint64_t at = start + i * stepMs;
        m_clock.Schedule(static_cast<uint32_t>(at - now), [this, bytes = std::move(parts[i]), last,
                                                           replies = std::move(replies)] {
            // Noted before the bytes are handed over, so that the check uses the request awaited
            // on arrival, whatever the delivery sets off.
            if (last) {
                OnDelivered(replies);
            }
            m_ports.DeliverNow(CVirtualMidi::kInstrumentIn, bytes.data(), bytes.size());
        });
    }
}

void FaultyCable::OnDelivered(const std::vector<Carried>& replies) {
    Delivered delivered;
    delivered.replies = replies;
    for (const Carried& c : replies) {
        // The insert succeeds only the first time a serial is seen, so a duplicate delivered later
        // is not taken for the first answer.
        if (c.genuine && m_answered.insert(c.serial).second) {
            delivered.firstAnswers.insert(c.serial);
        }
    }
    // Arriving while another request of its kind is awaited: taken for that one's answer.
    for (const Carried& c : replies) {
        const bool awaitedKind =
            c.command == m_expectedCommand && c.subCommand == m_expectedSubCommand;
        // A genuine reply to the current request is its rightful answer, even when repeated. One
        // with serial 7 arriving while request 8 awaits the same pair is logged as stale.
        if (Matters(c) && awaitedKind && (!c.genuine || c.serial != m_serial)) {
            Apply(c.cause, "a reply of the awaited kind for an earlier request or none",
                  Blind::StaleReply);
        }
    }
    m_recent.push_back(std::move(delivered));
}

void FaultyCable::DrawUnplug(uint64_t fromMs) {
    m_ports.ScheduleUnplug(static_cast<uint32_t>(fromMs));
    std::string detail = "in " + std::to_string(fromMs) + " ms";
    if (m_rng.Chance(650)) {
        // Both times count from now. Adding to fromMs puts the return at least 50 ms after the
        // unplug: leaving at 2000 ms, it is back at 2050 or later. Without this branch no return
        // is scheduled here.
        const uint64_t back = fromMs + m_rng.Between(50, 15000);
        m_ports.ScheduleReplug(static_cast<uint32_t>(back));
        detail += ", back in " + std::to_string(back) + " ms";
    }
    Apply(FaultKind::Unplug, detail);
}

void FaultyCable::DrawShortMessage() {
    const uint64_t at = m_rng.Below(3000);
    uint32_t message = kMimData;
    uint32_t shortMessage = 0;
    switch (m_rng.Below(3)) {
    case 0:
        // The status sits in the low byte and the data bytes above it: note 3C gives 00403C90, a
        // note-on with velocity 40.
        shortMessage = 0x00400090u | (static_cast<uint32_t>(m_rng.Below(0x80)) << 8);
        break;
    case 1:
        message = kMimError;
        shortMessage = static_cast<uint32_t>(m_rng.Below(0x1000000));
        break;
    default:
        message = kMimMoreData;
        shortMessage = 0x00007FB0u;
        break;
    }
    // The message values are captured by copy, since the locals are gone when the clock runs this.
    m_clock.Schedule(static_cast<uint32_t>(at), [this, message, shortMessage] {
        m_ports.DeliverShortNow(CVirtualMidi::kInstrumentIn, message, shortMessage);
    });
    Apply(FaultKind::ShortMessage, "in " + std::to_string(at) + " ms", Blind::None, true);
}

} // namespace qvz
