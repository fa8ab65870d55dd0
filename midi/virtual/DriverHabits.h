#pragma once

#include "testing/faultsim/Rng.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvz {

// How the driver behaves, drawn from one seed: what real USB-MIDI drivers do that the plain
// driver never does. Each field is one habit; its zero (one for the counts) is the plain
// driver's way.
struct DriverHabits {
    uint64_t seed = 0;
    // Deliveries wait for the next tick of this period and come together, as from a USB poll.
    uint32_t pollMs = 0;
    // Chance of a reply being cut into several buffers at once, at any byte, and into at most
    // how many (a burst: no time between them).
    uint16_t cutPerMille = 0;
    uint32_t maxPieces = 1;
    // Chance of short messages (channel or real-time) among the buffers of a delivery, and
    // an active-sensing byte every so many ms while the input runs (0: none).
    uint16_t shortPerMille = 0;
    uint32_t activeSensingMs = 0;
    // Chance of a queued buffer coming back with 0 bytes just before a delivery.
    uint16_t emptyPerMille = 0;
    // Chance of a returned buffer being flagged MIM_LONGERROR.
    uint16_t longErrorPerMille = 0;
    // Threads taking turns at the callbacks (never two at once).
    uint32_t callbackThreads = 1;
    // MIM_CLOSE inside midiInClose (0), or this many ms after it returned.
    uint32_t closeNoticeMs = 0;
    // Output: time per byte to leave, and the chance of one message's completion being held
    // back, and by at most how much.
    uint32_t sendMicrosPerByte = 0;
    uint16_t stallPerMille = 0;
    uint32_t stallMaxMs = 0;
    // The instrument's reply delay.
    uint32_t replyDelayMs = 4;
};

// The habits of a seed; the same on every compiler and standard library.
DriverHabits DrawHabits(uint64_t seed);

// One line: every habit that differs from the plain driver's.
std::string DescribeHabits(const DriverHabits& habits);

// The bursts of one delivery: what goes back to the client, in order, all at the same moment.
struct BurstItem {
    enum class Kind : uint8_t { Bytes, Empty, Short };
    Kind kind = Kind::Bytes;
    size_t begin = 0, end = 0; // Bytes: the stretch of the delivery's bytes
    bool longError = false;    // Bytes: returned as MIM_LONGERROR
    uint32_t shortMessage = 0; // Short: the packed bytes
};

// The per-delivery draws of a seed's habits, in the order the driver asks for them.
class HabitDice {
public:
    explicit HabitDice(const DriverHabits& habits);

    const DriverHabits& Habits() const { return m_habits; }
    // How a delivery of `length` bytes reaches the client.
    std::vector<BurstItem> Burst(size_t length);
    // When a delivery due at `dueMs` goes: at the next poll tick.
    uint64_t PollTick(uint64_t dueMs) const;
    // Extra time before an output message's completion.
    uint32_t OutputStallMs();
    // Which callback thread carries out the next deliveries, 0 to callbackThreads - 1.
    uint32_t NextThread();

private:
    uint32_t ShortMessage();

    DriverHabits m_habits;
    Rng m_rng;
    // Apart: how often the threads take turns depends on real time, the rest on the messages.
    Rng m_threads;
};

} // namespace qvz
