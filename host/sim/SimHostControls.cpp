#include "host/WindowIds.h"
#include "host/sim/SimHost.h"

#include <algorithm>
#include <cstdint>

namespace qvz {

SimEvent* SimHost::Record(SimEventKind kind) {
    if (!Recording()) {
        return nullptr;
    }
    PassOnEvents(false); // every event before this one has been filled by now
    SimEvent& event = m_events.emplace_back();
    event.t = m_nowMs;
    event.kind = kind;
    return &event;
}

void SimHost::MarkFinished(uint64_t number) {
    m_unfinished.erase(std::remove(m_unfinished.begin(), m_unfinished.end(), number),
                       m_unfinished.end());
}

void SimHost::PassOnEvents(bool all) {
    if (!m_config.eventSink) {
        return;
    }
    size_t passed = 0;
    while (passed < m_events.size()) {
        const uint64_t number = m_eventsPassed + passed;
        if (!all &&
            std::find(m_unfinished.begin(), m_unfinished.end(), number) != m_unfinished.end()) {
            break;
        }
        m_config.eventSink(m_events[passed]);
        ++passed;
    }
    m_events.erase(m_events.begin(), m_events.begin() + static_cast<ptrdiff_t>(passed));
    m_eventsPassed += passed;
    if (all) {
        m_unfinished.clear();
    }
}

void SimHost::RecordSend(const uint8_t* bytes, size_t length) {
    if (SimEvent* e = Record(SimEventKind::Send)) {
        e->bytes.assign(bytes, bytes + length);
    }
}

void SimHost::RecordReceive(const uint8_t* bytes, size_t length) {
    if (SimEvent* e = Record(SimEventKind::Receive)) {
        e->bytes.assign(bytes, bytes + length);
    }
}

void SimHost::RecordDeviceChange() {
    Record(SimEventKind::DeviceChange);
}

void SimHost::SetControlText(int controlId, const std::string& text) {
    m_texts[controlId] = text;
    if (controlId != kIdStatus) {
        return;
    }
    if (m_config.recordProgress) {
        if (SimEvent* e = Record(SimEventKind::Status)) {
            e->text = text;
        }
    }
    // Reached with recordProgress off too, so leaving out the events does not change the time of
    // the last visible change.
    MarkVisible();
}

std::string SimHost::GetControlText(int controlId) {
    auto it = m_texts.find(controlId);
    return it == m_texts.end() ? std::string() : it->second;
}

void SimHost::EnableControl(int controlId, bool enable) {
    m_enabled[controlId] = enable;
    if (controlId != kIdOk) {
        return;
    }
    // Button changes are recorded whatever recordProgress says; that setting covers only the
    // status text and the bars.
    if (SimEvent* e = Record(SimEventKind::CloseButton)) {
        e->enabled = enable;
    }
    MarkVisible();
}

bool SimHost::ControlEnabled(int controlId) const {
    auto it = m_enabled.find(controlId);
    if (it != m_enabled.end()) {
        return it->second;
    }
    // The window's template starts the Close button disabled.
    return controlId != kIdOk;
}

// A bar's first use creates it with the defaults 0 to 100, step 10, position 0. References into a
// std::map survive later insertions, so callers may hold theirs across RecordBar.
SimBar& SimHost::BarState(int controlId) {
    return m_bars[controlId];
}

SimBar SimHost::Bar(int controlId) const {
    auto it = m_bars.find(controlId);
    return it == m_bars.end() ? SimBar{} : it->second;
}

namespace {

// The control keeps its position within its range.
void KeepInRange(SimBar& bar) {
    // std::clamp is undefined when lo exceeds hi, so a reversed range leaves the position as it
    // is.
    if (bar.lo <= bar.hi) {
        bar.pos = std::clamp(bar.pos, bar.lo, bar.hi);
    }
}

} // namespace

void SimHost::RecordBar(int controlId, BarOp op, int32_t value) {
    if (controlId != kIdAllBar && controlId != kIdDataBar) {
        return;
    }
    const SimBar& bar = BarState(controlId);
    if (!m_config.recordProgress) {
        MarkVisible();
        return;
    }
    if (SimEvent* e = Record(SimEventKind::Bar)) {
        e->bar = controlId;
        e->op = op;
        e->lo = bar.lo;
        e->hi = bar.hi;
        e->value = value;
    }
    MarkVisible();
}

void SimHost::ProgressSetRange(int controlId, int32_t lo, int32_t hi) {
    SimBar& bar = BarState(controlId);
    bar.lo = lo;
    bar.hi = hi;
    KeepInRange(bar);
    // The event carries the position after the range was applied: a bar at 80 given the range 0 to
    // 50 records 50.
    RecordBar(controlId, BarOp::Range, bar.pos);
}

void SimHost::ProgressSetStep(int controlId, int32_t step) {
    BarState(controlId).step = step;
    RecordBar(controlId, BarOp::Step, step);
}

void SimHost::ProgressSetPos(int controlId, int32_t pos) {
    SimBar& bar = BarState(controlId);
    bar.pos = pos;
    KeepInRange(bar);
    // Here the event carries the requested value, not the stored one: 150 on a bar of 0 to 100
    // stores 100 and records 150.
    RecordBar(controlId, BarOp::Pos, pos);
}

void SimHost::ProgressDeltaPos(int controlId, int32_t delta) {
    SimBar& bar = BarState(controlId);
    // The sum is taken in 64 bits because 2147483647 + 1 would overflow int32_t; it is cut to the
    // 32-bit limits before the bar's own range applies.
    const int64_t pos = std::clamp<int64_t>(int64_t{bar.pos} + delta, INT32_MIN, INT32_MAX);
    bar.pos = static_cast<int32_t>(pos);
    KeepInRange(bar);
    RecordBar(controlId, BarOp::Delta, delta);
}

} // namespace qvz
