/*
 * Passes each message to the instrument and turns the actions it returns, in order, into calls on
 * the link, which receives their delays instead of this code waiting.
 */
#include "midi/virtual/InstrumentPeer.h"

#include "instrument/VirtualInstrument.h"

#include <utility>

namespace qvz {

void InstrumentPeer::operator()(const uint8_t* bytes, size_t length, PeerLink& link) {
    for (InstrumentAction& action : m_instrument.Receive(bytes, length)) {
        switch (action.kind) {
        case InstrumentAction::Kind::Reply:
            // Gives the bytes away; the action is not read again.
            link.Reply(action.delayMs, std::move(action.bytes));
            break;
        case InstrumentAction::Kind::Unplug:
            link.Unplug(action.delayMs);
            break;
        case InstrumentAction::Kind::Replug:
            link.Replug(action.delayMs);
            break;
        }
    }
}

} // namespace qvz
