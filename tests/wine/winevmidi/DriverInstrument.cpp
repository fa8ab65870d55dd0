/*
 * Builds the built-in instrument from the driver's settings and writes its request counts and
 * written memory as text for the dump.
 */
#include "tests/wine/winevmidi/DriverInstrument.h"

#include "tests/wine/winevmidi/MemoryText.h"

namespace qvz::vmidi {

std::string DriverInstrument::StateText() {
    return InstrumentStateText(m_instrument);
}

std::string InstrumentStateText(const VirtualInstrument& instrument) {
    std::string text;
    for (size_t k = 0; k < kRequestKindCount; ++k) {
        const auto kind = static_cast<RequestKind>(k);
        text += "requests " + std::string(RequestKindName(kind)) + " " +
                std::to_string(instrument.RequestCount(kind)) + "\n";
    }
    // Counted in an int, since a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int device = 0; device < 256; ++device) {
        const auto dev = static_cast<uint8_t>(device);
        for (const ByteRange& range : instrument.WrittenRanges(dev)) {
            // The end is exclusive: a range from 16 to 24 holds 8 bytes.
            const auto length = static_cast<size_t>(range.end - range.begin);
            text += FormatMemoryRange(
                dev, range.begin, instrument.Read(dev, static_cast<uint32_t>(range.begin), length));
        }
    }
    return text;
}

std::unique_ptr<IPeer> MakeInstrumentPeer(const DriverSettings& settings, std::string& error) {
    FaultPlan plan;
    // An empty text skips the parser and leaves the plan as constructed. A bad one yields null,
    // which CreateDriver turns into a driver without ports.
    if (!settings.faults.empty() && !ParseFaultPlan(settings.faults, plan, error)) {
        error = "fault plan: " + error;
        return nullptr;
    }
    VirtualInstrument instrument(settings.model);
    InstrumentTiming timing;
    timing.replyDelayMs = settings.replyDelayMs;
    instrument.SetTiming(timing);
    if (!settings.keyword.empty()) {
        instrument.SetExpectedKeyword(settings.keyword);
    }
    return std::make_unique<DriverInstrument>(std::move(instrument), std::move(plan));
}

} // namespace qvz::vmidi
