/*
 * Calls on one object chain, each adding events to a list, and the last call hands out a copy of
 * that list. All events pass through one private helper, which gives the times, so the order of
 * the calls is the order and the timing of the events. Notes of input reads go to a second list
 * that refers to the first by index.
 */
#pragma once

// Transcripts written by hand for the checks of the fault simulation, event by event.

#include "engine/EngineEvents.h"
#include "host/sim/SimEvent.h"
#include "protocol/Requests.h"
#include "testing/rig/Intake.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvz {

// A transcript written the way the simulation host records one.
class Transcript {
public:
    // Four notices come first in every transcript, so the first event a check adds has index 4 and
    // time 500.
    Transcript() {
        for (int k = 0; k < 4; ++k) {
            Box("notice", BoxIcon::Information, BoxButtons::OkCancel);
        }
    }
    Transcript& Box(const std::string& text, BoxIcon icon = BoxIcon::Exclamation,
                    BoxButtons buttons = BoxButtons::Ok) {
        SimEvent& e = Add(SimEventKind::Box);
        e.text = text;
        e.icon = icon;
        e.buttons = buttons;
        return *this;
    }
    Transcript& Send(std::vector<uint8_t> bytes) {
        Add(SimEventKind::Send).bytes = std::move(bytes);
        return *this;
    }
    Transcript& BaudReset() {
        std::vector<uint8_t> bytes(8);
        BuildBaudResetRequest(bytes.data());
        return Send(bytes);
    }
    Transcript& BaudUp() {
        std::vector<uint8_t> bytes(8);
        BuildBaudUpRequest(bytes.data());
        return Send(bytes);
    }
    // Both bars back at 0, as EV_BARS_RESET leaves them.
    Transcript& BarsReset() {
        for (int bar : {1004, 1005}) {
            SimEvent& e = Add(SimEventKind::Bar);
            e.bar = bar;
            e.op = BarOp::Pos;
            e.value = 0;
        }
        return *this;
    }
    Transcript& Receive() {
        Add(SimEventKind::Receive).bytes = {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x01, 0x42, 0x01, 0xF7};
        return *this;
    }
    Transcript& Header(uint32_t address, uint32_t length) {
        std::vector<uint8_t> bytes(24);
        // The buffer starts larger than the request and is cut to the length the builder returns;
        // Packet does the same.
        bytes.resize(BuildBlockHeaderRequest(address, length, bytes.data()));
        return Send(bytes);
    }
    // One bar back at 0.
    Transcript& BarAtZero(int bar) {
        SimEvent& e = Add(SimEventKind::Bar);
        e.bar = bar;
        e.op = BarOp::Pos;
        e.value = 0;
        return *this;
    }
    Transcript& Packet() {
        std::vector<uint8_t> bytes(64);
        int left = 3;
        // The source gives 0x41 three times and then -1, which marks its end.
        bytes.resize(BuildDataPacket(
            3, 0, [&] { return left-- > 0 ? 0x41 : -1; }, bytes.data()));
        return Send(bytes);
    }
    Transcript& Close(bool enabled) {
        Add(SimEventKind::CloseButton).enabled = enabled;
        return *this;
    }
    std::vector<SimEvent> End(EndReason reason) {
        Add(SimEventKind::End).reason = reason;
        return m_events;
    }
    // The index the next event will have.
    size_t Next() const { return m_events.size(); }
    // The installer reads its input here, before the next event.
    Transcript& Read() {
        // The mark takes the index of the event to come but the time of the last one: straight
        // after construction that is index 4 at time 400.
        m_marks.push_back({m_events.size(), m_events.size() * 100, EV_MIDI_DATA});
        return *this;
    }
    const std::vector<LoopMark>& Marks() const { return m_marks; }

private:
    // The reference holds only until the next Add, since the vector may move its events when it
    // grows.
    SimEvent& Add(SimEventKind kind) {
        SimEvent& e = m_events.emplace_back();
        // The new event is already counted here, so times run 100, 200, 300 and never start at 0.
        e.t = m_events.size() * 100;
        e.kind = kind;
        return e;
    }
    std::vector<SimEvent> m_events;
    std::vector<LoopMark> m_marks;
};

inline const std::string kCompletedText =
    "Installation is completed.\r\nPlease turn the power switch of the instrument off.";
inline const std::string kErrorText = "Error!!\n\r Pleas Close This Application.";

} // namespace qvz
