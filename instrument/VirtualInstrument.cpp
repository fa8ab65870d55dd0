// Receiving a request: counting and logging it, and the timing of the answer.
#include "instrument/VirtualInstrument.h"

#include <algorithm>

namespace qvz {

std::optional<InstrumentReply> VirtualInstrument::Receive(const uint8_t* msg, size_t n) {
    const RequestKind kind = ClassifyRequest(msg, n);
    const uint32_t number = ++m_counts[static_cast<size_t>(kind)];
    m_log.push_back({kind, number, n, {}});
    if (kind == RequestKind::Unknown) {
        return std::nullopt;
    }
    std::vector<uint8_t> answer = Carry(kind, msg, n);
    if (answer.empty()) {
        return std::nullopt; // refused without an answer
    }
    const auto delayMs =
        static_cast<uint32_t>(std::min<uint64_t>(ReplyDelayMs(kind, n, answer.size()), UINT32_MAX));
    return InstrumentReply{delayMs, std::move(answer)};
}

uint64_t VirtualInstrument::ReplyDelayMs(RequestKind kind, size_t requestBytes,
                                         size_t replyBytes) const {
    uint64_t delayMs = m_timing.replyDelayMs;
    if (m_timing.wireBytesPerSecond > 0) {
        // Request and reply both take wire time, rounded up to a whole millisecond: 100 bytes at
        // 3000 per second take (100000 + 2999) / 3000 = 34 ms.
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
