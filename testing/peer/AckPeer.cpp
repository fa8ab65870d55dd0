#include "testing/peer/AckPeer.h"

#include "protocol/Replies.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace qvz {

PeerFunction MakeAckPeer(AckPeerOptions options) {
    return [options = std::move(options)](const uint8_t* bytes, size_t length, PeerLink& link) {
        if (length < 8 || !PassesFrameTest(bytes, length)) {
            return;
        }
        const uint8_t command = bytes[5];
        const uint8_t subCommand = bytes[6];
        if (subCommand >= 0x40) {
            return; // a reply's pair, no request
        }
        if (command == kCmdData && subCommand == 0x00 && options.onPacket) {
            options.onPacket(bytes, length);
        }
        // A status reply is 9 bytes, a model reply 8 and the name.
        std::vector<uint8_t> reply(std::max<size_t>(9, 8 + options.model.size()));
        if (command == kCmdMode && subCommand == 0x02) {
            reply.resize(BuildModelReply(options.model, reply.data()));
        } else {
            reply.resize(BuildStatusReply(command, static_cast<uint8_t>(subCommand + 0x40),
                                          kStatusOk, reply.data()));
        }
        link.Reply(options.replyDelayMs, std::move(reply));
    };
}

} // namespace qvz
