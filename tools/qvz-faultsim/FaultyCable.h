#pragma once

#include "instrument/VirtualInstrument.h"
#include "midi/virtual/DeliveryScheduler.h"
#include "midi/virtual/VirtualMidi.h"
#include "tools/qvz-faultsim/FaultKinds.h"
#include "tools/qvz-faultsim/Rng.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace qvz {

// The peer between the installer's ports and a VirtualInstrument, with the faults of a bad
// cable and a busy port: every fault drawn from one seed, every one logged. The instrument
// itself stays sound; it sees the requests as the cable delivers them.
class FaultyCable {
public:
    FaultyCable(VirtualInstrument& instrument, IDeliveryScheduler& clock, CVirtualMidi& ports,
                uint64_t seed, const FaultRates& rates, bool unplugAtModeOn = false);
    FaultyCable(const FaultyCable&) = delete;
    FaultyCable& operator=(const FaultyCable&) = delete;

    // For CVirtualMidi::SetPeer; this object must outlive the ports' use of it.
    VirtualPeer AsPeer() {
        return
            [this](const uint8_t* bytes, size_t n, PeerLink& link) { OnRequest(bytes, n, link); };
    }

    // Faults not tied to a request: the ports may vanish (and return) at some moment from the
    // start, also before the installer opens them.
    void DrawStartFaults();
    // How the system tells the window that its device list changed, for changes that leave
    // the ports as they are.
    void SetDeviceChangeNotice(std::function<void()> notice) { m_notice = std::move(notice); }

    const std::vector<AppliedFault>& Log() const { return m_log; }
    // Every fault so far was one the installer must ride out (none at all included).
    bool OnlyBenign() const { return m_onlyBenign; }

private:
    // A reply that a delivery carries: the answer to which request, or something foreign.
    struct Carried {
        uint8_t command = 0;
        uint8_t subCommand = 0;
        bool genuine = false;
        uint64_t serial = 0;
        FaultKind cause = FaultKind::ReplyDelay; // what made it arrive when it did
    };
    // Bytes on their way to the input port, with the replies they hold.
    struct Stream {
        std::vector<uint8_t> bytes;
        std::vector<Carried> replies;
        void Append(const Stream& other);
    };
    struct Delivered {
        std::vector<Carried> replies;
        std::set<uint64_t> firstAnswers; // requests whose first answer this delivery held
    };

    static bool Matters(const Carried& reply);
    void OnRequest(const uint8_t* bytes, size_t n, PeerLink& link);
    void CorruptRequest(std::vector<uint8_t>& request);
    void Answer(std::vector<uint8_t> reply, uint32_t delayMs, PeerLink& link);
    void CorruptReply(std::vector<uint8_t>& reply);
    void AddForeign(Stream& stream);
    void AddRealTime(Stream& stream);
    void Schedule(Stream stream, uint64_t delayMs, bool split);
    void OnDelivered(const std::vector<Carried>& replies);
    void LookBackForStale(uint64_t previous);
    void DrawUnplug(uint64_t fromMs);
    void DrawShortMessage();
    uint64_t BudgetMs() const;
    void Apply(FaultKind kind, std::string detail, Blind blind = Blind::None, bool benign = false);
    bool Draw(FaultKind kind) { return m_rng.Chance(m_rates[kind]); }

    VirtualInstrument& m_instrument;
    IDeliveryScheduler& m_clock;
    CVirtualMidi& m_ports;
    Rng m_rng;
    FaultRates m_rates;
    bool m_unplugAtModeOn; // the ports vanish while the first Update mode on awaits its reply
    std::function<void()> m_notice;

    // The request in progress, as the installer sent it.
    uint64_t m_serial = 0;
    RequestKind m_kind = RequestKind::Unknown;
    uint32_t m_number = 0;
    int m_expectedCommand = -1, m_expectedSubCommand = -1;
    std::array<uint32_t, kRequestKindCount> m_counts{};

    Stream m_held; // merged into the next delivery
    // When each delivery to come is under way, from its first buffer to its last: no message
    // can cut into another on a MIDI cable.
    std::vector<std::pair<uint64_t, uint64_t>> m_busy;
    std::set<uint64_t> m_answered;   // requests whose genuine answer has been delivered
    std::vector<Delivered> m_recent; // deliveries since the last request
    uint32_t m_resendsInRow = 0;     // status 02 answers to packets, in a row

    std::vector<AppliedFault> m_log;
    bool m_onlyBenign = true;
};

} // namespace qvz
