// Receiving a request: counting and logging it, the fault plan, and the timing of the answer.
#include "instrument/VirtualInstrument.h"

#include "protocol/Protocol.h"
#include "protocol/Replies.h"

#include <algorithm>

namespace qvz {

namespace {
bool Aims(const FaultRule& rule, RequestKind kind, uint32_t number) {
    return rule.kind == kind && (rule.nth == 0 || rule.nth == number);
}

void Deliver(std::vector<InstrumentAction>& actions, uint32_t delayMs, std::vector<uint8_t> bytes) {
    actions.push_back({InstrumentAction::Kind::Reply, delayMs, std::move(bytes)});
}
} // namespace

std::vector<InstrumentAction> VirtualInstrument::Receive(const uint8_t* msg, size_t n) {
    const RequestKind kind = ClassifyRequest(msg, n);
    const uint32_t number = ++m_counts[static_cast<size_t>(kind)];
    m_log.push_back({kind, number, n, {}});
    std::vector<InstrumentAction> actions;
    if (kind == RequestKind::Unknown) {
        return actions;
    }

    // A resend rule opens a cycle: `value` answers 02, then the next repeat is carried out.
    // The repeats belong to the cycle, so a rule aimed at every packet does not restart it.
    for (const FaultRule& rule : m_faults.rules) {
        if (!m_resendCycle && rule.action == FaultAction::Resend && Aims(rule, kind, number)) {
            m_resendCycle = true;
            m_resendsLeft = rule.value;
        }
    }
    std::vector<uint8_t> answer;
    if (kind == RequestKind::Packet && m_resendCycle && m_resendsLeft > 0) {
        --m_resendsLeft;
        answer.resize(9);
        answer.resize(BuildStatusReply(kCmdData, 0x40, kStatusResend, answer.data()));
    } else {
        if (kind == RequestKind::Packet) {
            m_resendCycle = false;
        }
        answer = Carry(kind, msg, n);
    }

    bool drop = false;
    bool merge = false;
    size_t splitAt = 0;
    uint64_t extraDelayMs = 0;
    std::vector<InstrumentAction> plugs;
    for (const FaultRule& rule : m_faults.rules) {
        if (!Aims(rule, kind, number)) {
            continue;
        }
        switch (rule.action) {
        case FaultAction::Drop:
            drop = true;
            break;
        case FaultAction::Status:
            answer.resize(9);
            answer.resize(BuildStatusReply(msg[5], static_cast<uint8_t>(msg[6] + 0x40),
                                           static_cast<uint8_t>(rule.value), answer.data()));
            break;
        case FaultAction::Resend:
            break;
        case FaultAction::Corrupt:
            if (rule.value < answer.size()) {
                answer[rule.value] ^= rule.mask;
            }
            break;
        case FaultAction::Delay:
            extraDelayMs += rule.value;
            break;
        case FaultAction::Split:
            splitAt = rule.value;
            break;
        case FaultAction::Merge:
            merge = true;
            break;
        case FaultAction::Unplug:
            plugs.push_back({InstrumentAction::Kind::Unplug, rule.value, {}});
            break;
        case FaultAction::Replug:
            plugs.push_back({InstrumentAction::Kind::Replug, rule.value, {}});
            break;
        }
    }

    const uint32_t delayMs = static_cast<uint32_t>(
        std::min<uint64_t>(ReplyDelay(kind, n, answer.size()) + extraDelayMs, UINT32_MAX));
    if (merge) {
        m_held.insert(m_held.end(), answer.begin(), answer.end());
    } else if (!drop && (!answer.empty() || !m_held.empty())) {
        std::vector<uint8_t> buffer = std::move(m_held);
        m_held.clear();
        buffer.insert(buffer.end(), answer.begin(), answer.end());
        if (splitAt > 0 && splitAt < buffer.size()) {
            std::vector<uint8_t> second(buffer.begin() + static_cast<ptrdiff_t>(splitAt),
                                        buffer.end());
            buffer.resize(splitAt);
            Deliver(actions, delayMs, std::move(buffer));
            Deliver(actions, delayMs, std::move(second));
        } else {
            Deliver(actions, delayMs, std::move(buffer));
        }
    }
    actions.insert(actions.end(), plugs.begin(), plugs.end());
    return actions;
}

uint64_t VirtualInstrument::ReplyDelay(RequestKind kind, size_t requestBytes,
                                       size_t replyBytes) const {
    uint64_t delayMs = m_timing.replyDelayMs;
    if (m_timing.wireBytesPerSecond > 0) {
        const uint64_t wireBytes = uint64_t{requestBytes} + replyBytes;
        delayMs +=
            (wireBytes * 1000 + m_timing.wireBytesPerSecond - 1) / m_timing.wireBytesPerSecond;
    }
    if (kind == RequestKind::Write) {
        delayMs += m_timing.flashWriteMs;
    }
    return delayMs;
}

} // namespace qvz
