/*
 * Puts a VirtualInstrument behind the driver's peer interface: incoming bytes go to the
 * instrument, and the actions it answers with are translated one for one into peer actions for the
 * ports to carry out. The factory at the end configures the instrument from the settings before it
 * is moved into the peer, and the state text reads request counts and written memory back from
 * that same instrument.
 */
#include "tests/wine/winevmidi/InstrumentPeer.h"

#include "tests/wine/winevmidi/MemoryText.h"

namespace qvz::vmidi {

bool InstrumentPeer::OnMessage(const uint8_t* bytes, size_t length, uint64_t,
                               std::vector<PeerAction>& actions) {
    for (InstrumentAction& a : m_instrument.Receive(bytes, length)) {
        PeerAction action;
        switch (a.kind) {
        case InstrumentAction::Kind::Reply:
            action.kind = PeerAction::Kind::Reply;
            break;
        case InstrumentAction::Kind::Unplug:
            action.kind = PeerAction::Kind::Unplug;
            break;
        case InstrumentAction::Kind::Replug:
            action.kind = PeerAction::Kind::Replug;
            break;
        }
        // Delay and bytes are taken over whatever the kind; the loop variable is a non-const
        // reference so that the bytes can be moved out.
        action.delayMs = a.delayMs;
        action.bytes = std::move(a.bytes);
        actions.push_back(std::move(action));
    }
    return true;
}

std::string InstrumentPeer::StateText() {
    std::string text;
    for (size_t k = 0; k < kRequestKindCount; ++k) {
        const auto kind = static_cast<RequestKind>(k);
        text += "requests " + std::string(RequestKindName(kind)) + " " +
                std::to_string(m_instrument.RequestCount(kind)) + "\n";
    }
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int device = 0; device < 256; ++device) {
        const auto dev = static_cast<uint8_t>(device);
        for (const ByteRange& range : m_instrument.WrittenRanges(dev)) {
            // The end of a range is exclusive, so 0x100 to 0x120 reads 32 bytes.
            const auto length = static_cast<size_t>(range.end - range.begin);
            text += FormatMemoryRange(
                dev, range.begin,
                m_instrument.Read(dev, static_cast<uint32_t>(range.begin), length));
        }
    }
    return text;
}

std::unique_ptr<IDriverPeer> MakeInstrumentPeer(const DriverSettings& settings,
                                                std::string& error) {
    FaultPlan plan;
    // An empty setting skips the parser and leaves the default plan.
    if (!settings.faults.empty() && !ParseFaultPlan(settings.faults, plan, error)) {
        error = "fault plan: " + error;
        return nullptr;
    }
    VirtualInstrument instrument(settings.model);
    InstrumentTiming timing;
    timing.replyDelayMs = settings.replyDelayMs;
    instrument.SetTiming(timing);
    instrument.SetFaultPlan(std::move(plan));
    if (!settings.keyword.empty()) {
        instrument.SetExpectedKeyword(settings.keyword);
    }
    return std::make_unique<InstrumentPeer>(std::move(instrument));
}

} // namespace qvz::vmidi
