/*
 * Puts a virtual instrument behind a cable that injects faults, with the fault rates derived from
 * one seed. Traffic and delivery reports pass through the cable, while this class keeps its own
 * record of what was sent. At the end the instrument's memory, the seed, the rates, that record
 * and the cable's log are joined into one text.
 */
#include "tests/wine/winevmidi/SeededInstrument.h"

#include "instrument/RequestKind.h"
#include "testing/peer/FaultPlan.h"
#include "tests/wine/winevmidi/DriverInstrument.h"

namespace qvz::vmidi {

namespace {

// A stream of the seed apart from the habits' and the cable's own.
constexpr uint64_t kRateStream = 7;

} // namespace

// Depends on the seed alone, so a caller can work out a run's fault mix without building the
// instrument.
DrawnRates DrawDriverRates(uint64_t seed) {
    Rng rng(seed, kRateStream);
    return DrawFaultRates(rng);
}

// Members are initialised in the order the class declares them: m_rates must stay ahead of
// m_cable, which is built from it, and m_instrument ahead of both.
SeededInstrument::SeededInstrument(VirtualInstrument instrument, uint64_t seed,
                                   const DriverHabits& habits)
    : m_instrument(std::move(instrument)), m_seed(seed), m_habits(habits),
      m_rates(DrawDriverRates(seed)),
      m_cable(std::make_unique<FaultyCable>(m_instrument, seed, m_rates.rates,
                                            m_rates.unplugAtModeOn)) {}

void SeededInstrument::OnStart(uint64_t nowMs, std::vector<PeerAction>& actions) {
    m_cable->OnStart(nowMs, actions);
}

bool SeededInstrument::OnMessage(const uint8_t* bytes, size_t length, uint64_t nowMs,
                                 std::vector<PeerAction>& actions) {
    // Recorded before the cable sees the message, so the list holds what the client sent, whatever
    // the cable then does to it.
    m_sent.push_back("sent " + std::to_string(nowMs) + " " +
                     std::string(RequestKindName(ClassifyRequest(bytes, length))));
    return m_cable->OnMessage(bytes, length, nowMs, actions);
}

void SeededInstrument::OnDelivered(uint64_t note, uint64_t nowMs) {
    m_cable->OnDelivered(note, nowMs);
}

void SeededInstrument::OnLost(uint64_t note, uint64_t nowMs) {
    m_cable->OnLost(note, nowMs);
}

std::string SeededInstrument::StateText() {
    std::string text = InstrumentStateText(m_instrument);
    text += "seed " + std::to_string(m_seed) + "\n";
    text += "habits " + FormatHabits(m_habits) + "\n";
    text += "faults " + std::string(m_rates.profile);
    // Only kinds with a nonzero rate are listed, each as name=rate per thousand; the line is ended
    // after the loop, with or without the unplug mark.
    for (size_t k = 0; k < kFaultKindCount; ++k) {
        if (m_rates.rates.perMille[k] != 0) {
            text += " " + std::string(FaultKindName(static_cast<FaultKind>(k))) + "=" +
                    std::to_string(m_rates.rates.perMille[k]);
        }
    }
    text += m_rates.unplugAtModeOn ? " unplug-at-mode-on\n" : "\n";
    for (const std::string& line : m_sent) {
        text += line + "\n";
    }
    for (const AppliedFault& fault : m_cable->Log()) {
        text += "fault " + DescribeFault(fault) + "\n";
        if (fault.blind != Blind::None) {
            text += "blind " + std::string(BlindName(fault.blind)) + "\n";
        }
    }
    text += "plan " + FormatFaultPlan(m_cable->Plan()) + "\n";
    return text;
}

std::unique_ptr<IPeer> MakeSeededPeer(const DriverSettings& settings, const DriverHabits& habits) {
    // The reply delay comes from the habits; the settings' own replyDelayMs and faults are not
    // used here.
    VirtualInstrument instrument(settings.model);
    InstrumentTiming timing;
    timing.replyDelayMs = habits.replyDelayMs;
    instrument.SetTiming(timing);
    if (!settings.keyword.empty()) {
        instrument.SetExpectedKeyword(settings.keyword);
    }
    return std::make_unique<SeededInstrument>(std::move(instrument), settings.seed.value_or(0),
                                              habits);
}

} // namespace qvz::vmidi
