#pragma once

#include "engine/ReplyAssembler.h"
#include "host/sim/SimEvent.h"
#include "protocol/Replies.h"

#include <string>
#include <vector>

namespace qvz::test {

// The installer pauses 15 ms for every reply it takes in, so a request never follows the
// first reply that came after the previous request sooner than that (a later reply may come
// in while an event already queued sends). Replies are read from the returned input buffers
// as the installer assembles them; those before the first request are not taken in.
inline std::vector<std::string> CheckReplyPauses(const std::vector<SimEvent>& events) {
    constexpr uint64_t kPauseMs = 15;
    std::vector<std::string> problems;
    ReplyAssembler assembler;
    bool sent = false;
    bool replied = false; // a reply was taken in since the last request
    uint64_t replyMs = 0;
    for (const SimEvent& e : events) {
        if (e.kind == SimEventKind::Receive) {
            for (const uint8_t byte : e.bytes) {
                if (assembler.Push(byte) && sent && !replied &&
                    PassesFrameTest(assembler.Data(), assembler.Length())) {
                    replied = true;
                    replyMs = e.t;
                }
            }
        } else if (e.kind == SimEventKind::Send) {
            if (replied && e.t < replyMs + kPauseMs) {
                problems.push_back("a request at " + std::to_string(e.t) + " ms, " +
                                   std::to_string(e.t - replyMs) + " ms after the reply at " +
                                   std::to_string(replyMs) + " ms");
            }
            sent = true;
            replied = false;
        }
    }
    return problems;
}

} // namespace qvz::test
