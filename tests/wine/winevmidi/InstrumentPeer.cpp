#include "tests/wine/winevmidi/InstrumentPeer.h"

#include <cstdio>

namespace qvz::vmidi {

namespace {

constexpr size_t kBytesPerLine = 32;

std::string Hex(uint64_t value, int digits) {
    char text[20];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

} // namespace

uint64_t Fnv1a64(const uint8_t* bytes, size_t length) {
    uint64_t hash = 0xCBF29CE484222325ULL;
    for (size_t i = 0; i < length; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001B3ULL;
    }
    return hash;
}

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
    for (int device = 0; device < 256; ++device) {
        const auto dev = static_cast<uint8_t>(device);
        for (const ByteRange& range : m_instrument.WrittenRanges(dev)) {
            const size_t length = static_cast<size_t>(range.end - range.begin);
            const std::vector<uint8_t> bytes =
                m_instrument.Read(dev, static_cast<uint32_t>(range.begin), length);
            text += "range " + std::to_string(device) + " " + Hex(range.begin, 8) + " " +
                    std::to_string(length) + " " + Hex(Fnv1a64(bytes.data(), bytes.size()), 16) +
                    "\n";
            for (size_t at = 0; at < bytes.size(); at += kBytesPerLine) {
                text += "bytes " + std::to_string(device) + " " + Hex(range.begin + at, 8) + " ";
                const size_t end = std::min(bytes.size(), at + kBytesPerLine);
                for (size_t i = at; i < end; ++i) {
                    text += Hex(bytes[i], 2);
                }
                text += "\n";
            }
        }
    }
    return text;
}

std::unique_ptr<IDriverPeer> MakeInstrumentPeer(const DriverSettings& settings,
                                                std::string& error) {
    FaultPlan plan;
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
