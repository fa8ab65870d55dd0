/*
 * Replays a recorded run to work out which reply the installer took for each request, and reports
 * requests sent too soon after replies were read. ReadIntake feeds events and marks to a Reader in
 * the order they happened. Received buffers queue up as the input ring, a data mark drains them
 * into whole replies, and a reply's own event mark then matches the oldest such reply to the
 * current request. The result rests on the transcript and marks alone, so both must come from the
 * same run.
 */
#include "testing/rig/Intake.h"

#include "engine/EngineEvents.h"
#include "engine/ReplyAssembler.h"
#include "protocol/Protocol.h"
#include "protocol/Replies.h"

#include <algorithm>
#include <array>
#include <deque>
#include <optional>

namespace qvz {

namespace {

// The pause after each reply that passes the frame test: three replies read by a drain at 1000 ms
// keep the line quiet until 1045 ms.
constexpr uint64_t kPauseMs = 15;
// The most bytes one data mark reads; what is left stays queued for the next mark.
constexpr size_t kDrainBytes = 4096;

// Each reply the installer knows: its pair, the event it becomes and the request it answers,
// restated here so that the check does not take them from the code it checks.
struct Route {
    uint8_t command;
    uint8_t subCommand;
    uint32_t event;
    RequestKind answers;
};
constexpr Route kRoutes[] = {
    {0x00, 0x40, EV_ACK_MODE_ON, RequestKind::ModeOn},
    {0x00, 0x41, EV_ACK_MODE_OFF, RequestKind::ModeOff},
    {0x00, 0x42, EV_MODEL_NAME, RequestKind::Model},
    {0x01, 0x41, EV_ACK_DEVICE, RequestKind::Device},
    {0x01, 0x42, EV_ACK_BLOCK_HEADER, RequestKind::Header},
    {0x03, 0x40, EV_ACK_PACKET, RequestKind::Packet},
    {0x03, 0x41, EV_AREA_DATA, RequestKind::Area},
    {0x04, 0x41, EV_ACK_WRITE_BLOCK, RequestKind::Write},
    {0x04, 0x42, EV_BLOCK_SUM, RequestKind::Sum},
    {0x05, 0x40, EV_ACK_BAUD_UP, RequestKind::BaudUp},
    {0x05, 0x41, EV_ACK_BAUD_RESET, RequestKind::BaudReset},
};

// Null means the pair becomes no event. Drain still counts the pause for such a reply but does not
// queue it.
const Route* RouteOf(const uint8_t* reply, size_t n) {
    const int command = ReplyCommand(reply, n);
    const int subCommand = ReplySubCommand(reply, n);
    for (const Route& route : kRoutes) {
        if (route.command == command && route.subCommand == subCommand) {
            return &route;
        }
    }
    return nullptr;
}

const Route* RouteOfEvent(uint32_t event) {
    for (const Route& route : kRoutes) {
        if (route.event == event) {
            return &route;
        }
    }
    return nullptr;
}

// The mode group and the area data carry no status the installer tests; a packet may also ask
// to be sent again.
bool StopsTheRun(RequestKind answers, const std::vector<uint8_t>& reply) {
    const int status = ReplyStatus(reply.data(), reply.size());
    switch (answers) {
    case RequestKind::Model:
    case RequestKind::ModeOn:
    case RequestKind::ModeOff:
    case RequestKind::Area:
        return false;
    case RequestKind::Packet:
        return status != kStatusOk && status != kStatusResend;
    default:
        return status != kStatusOk;
    }
}

// A reply that has been read and waits for its event. `route` points into kRoutes, so comparing
// addresses is enough to tell routes apart; `receive` is the buffer that held the reply's last
// byte.
struct Classified {
    const Route* route;
    std::vector<uint8_t> bytes;
    size_t receive;
};

struct Chunk {
    size_t receive; // transcript index of the buffer
    std::vector<uint8_t> bytes;
    size_t read = 0;
};

class Reader {
public:
    explicit Reader(const std::vector<SimEvent>& events) : m_events(events) {}

    void OnMark(const LoopMark& mark) {
        if (mark.command == EV_MIDI_DATA) {
            Drain(mark);
        } else if (mark.command == EV_RECONNECT) {
            // The queued input is dropped only while a mode-on request is still unanswered; at
            // other times the mark changes nothing.
            if (m_current && m_current->kind == RequestKind::ModeOn && !m_current->taken &&
                !m_ended) {
                m_queued.clear(); // the ports are closed and opened anew: a new input ring
            }
        } else if (const Route* route = RouteOfEvent(mark.command)) {
            Handle(*route, mark.t, mark.index);
        }
    }

    void OnEvent(size_t index) {
        const SimEvent& e = m_events[index];
        switch (e.kind) {
        case SimEventKind::Receive:
            // A buffer that a drain pulled ahead comes by again in event order and must not be
            // queued twice.
            if (index >= m_pulledUpTo) {
                m_queued.push_back({index, e.bytes});
            }
            break;
        case SimEventKind::Send: {
            // With quiet until 1045 ms, a request at 1040 ms is reported as 5 ms early; one at
            // exactly 1045 ms is in order.
            if (e.t < m_quietUntilMs) {
                m_intake.problems.push_back("a request at " + std::to_string(e.t) + " ms, " +
                                            std::to_string(m_quietUntilMs - e.t) +
                                            " ms before the pause after the replies read at " +
                                            std::to_string(m_lastDrainMs) + " ms ended");
            }
            const RequestKind kind = ClassifyRequest(e.bytes.data(), e.bytes.size());
            // `send` counts all requests from 0, `number` those of the same kind from 1. The new
            // request replaces the old one, so a late reply can no longer be credited to a request
            // that was passed over.
            m_current = Request{m_sends++, kind, ++m_counts[static_cast<size_t>(kind)], false};
            break;
        }
        case SimEventKind::Box:
            // The four notices are the only boxes with OK and Cancel; any other box ends the
            // run's waits.
            m_ended = m_ended || e.buttons == BoxButtons::Ok;
            break;
        default:
            break;
        }
    }

    Intake Take() { return std::move(m_intake); }

private:
    struct Request {
        size_t send;
        RequestKind kind;
        uint32_t number;
        bool taken;
    };

    // Input that arrives while the drain pauses is in the ring when it reads on: the buffers
    // recorded from the mark on, up to the drain's own clock, belong to it.
    void PullArrivedBy(size_t from, uint64_t clockMs) {
        // Device changes are skipped, and the first other event, or a buffer later than the clock,
        // ends the search. For a mark at 1000 ms with two pauses behind it, buffers up to 1030 ms
        // are taken.
        for (size_t i = std::max(from, m_pulledUpTo); i < m_events.size(); ++i) {
            const SimEvent& e = m_events[i];
            if (e.kind == SimEventKind::DeviceChange) {
                continue;
            }
            if (e.kind != SimEventKind::Receive || e.t > clockMs) {
                return;
            }
            m_queued.push_back({i, e.bytes});
            m_pulledUpTo = i + 1;
        }
    }

    void Drain(const LoopMark& mark) {
        size_t pauses = 0;
        for (size_t left = kDrainBytes; left > 0; --left) {
            // Looks ahead only once the ring is empty, with a clock that has advanced by the
            // pauses made so far in this drain.
            if (m_queued.empty()) {
                PullArrivedBy(mark.index, mark.t + kPauseMs * pauses);
                if (m_queued.empty()) {
                    break;
                }
            }
            Chunk& chunk = m_queued.front();
            const uint8_t byte = chunk.bytes[chunk.read++];
            // Copied before the pop below, which would leave `chunk` dangling.
            const size_t receive = chunk.receive;
            if (chunk.read == chunk.bytes.size()) {
                m_queued.pop_front();
            }
            // Push runs first for each byte, so the assembler stays in step even before the first
            // request. A reply completed then, or one that fails the frame test, is dropped and
            // costs no pause.
            if (!m_assembler.Push(byte) || !m_current ||
                !PassesFrameTest(m_assembler.Data(), m_assembler.Length())) {
                continue;
            }
            ++pauses;
            if (const Route* route = RouteOf(m_assembler.Data(), m_assembler.Length())) {
                m_classified.push_back(
                    {route,
                     std::vector<uint8_t>(m_assembler.Data(),
                                          m_assembler.Data() + m_assembler.Length()),
                     receive});
            }
        }
        if (pauses > 0) {
            // The later end wins, so a short drain cannot cut an earlier, longer pause.
            m_quietUntilMs = std::max(m_quietUntilMs, mark.t + kPauseMs * pauses);
            m_lastDrainMs = mark.t;
        }
    }

    void Handle(const Route& route, uint64_t t, size_t at) {
        // Events run in the order their replies were read.
        while (!m_classified.empty() && m_classified.front().route != &route) {
            m_classified.pop_front();
        }
        if (m_classified.empty()) {
            return;
        }
        Classified reply = std::move(m_classified.front());
        m_classified.pop_front();
        // The reply is used up even when it is not credited, as with a duplicate for a request
        // already answered or a reply of another kind than the current request expects.
        if (m_ended || !m_current || m_current->taken || m_current->kind != route.answers) {
            return;
        }
        m_current->taken = true;
        // Worked out first, because the bytes are moved into the entry below.
        const bool failure = StopsTheRun(route.answers, reply.bytes);
        m_intake.taken.push_back({m_current->send, m_current->kind, m_current->number, t, at,
                                  reply.receive, std::move(reply.bytes), failure});
    }

    const std::vector<SimEvent>& m_events;
    Intake m_intake;
    ReplyAssembler m_assembler;
    std::deque<Chunk> m_queued;
    std::deque<Classified> m_classified;
    std::optional<Request> m_current;
    std::array<uint32_t, kRequestKindCount> m_counts{};
    size_t m_sends = 0;
    size_t m_pulledUpTo = 0; // receive events before this one a drain has already taken
    // Once set it stays set: later replies are still read and paced, but none is taken.
    bool m_ended = false;
    uint64_t m_quietUntilMs = 0;
    uint64_t m_lastDrainMs = 0;
};

} // namespace

// Decides which commands the rig marks; it must accept whatever Reader::OnMark acts on, or the
// replay would miss steps.
bool IsIntakeCommand(uint32_t command) {
    return command == EV_MIDI_DATA || command == EV_RECONNECT || RouteOfEvent(command) != nullptr;
}

Intake ReadIntake(const std::vector<SimEvent>& events, const std::vector<LoopMark>& marks) {
    Reader reader(events);
    size_t next = 0;
    // Runs one step past the last event, so that marks made after it, whose index equals the event
    // count, are still replayed. Marks must be in rising index order, as they are when appended
    // while the transcript grows; a mark goes before the event at its index.
    for (size_t i = 0; i <= events.size(); ++i) {
        for (; next < marks.size() && marks[next].index <= i; ++next) {
            reader.OnMark(marks[next]);
        }
        if (i < events.size()) {
            reader.OnEvent(i);
        }
    }
    return reader.Take();
}

} // namespace qvz
