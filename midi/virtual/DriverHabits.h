#pragma once

#include "midi/virtual/Rng.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvz {

// The new Windows MIDI stack's WinMM driver: the pieces a long message leaves in, and how long
// a SysEx waits for an input buffer at its first byte and in its middle.
inline constexpr uint32_t kServicesPieceBytes = 2048;
inline constexpr uint32_t kSysExStartWaitMs = 1;
inline constexpr uint32_t kSysExMidWaitMs = 10;

// The most buffers the habits cut one SysEx into, and the most they add to one port at one
// instant beyond one per SysEx, however many come due at it (a poll tick gathers them): the
// bursts the installer must ride out.
inline constexpr size_t kMostBurstBuffers = 8;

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

    // The new Windows MIDI stack's ways, which seeds draw together:
    // midiOutLongMsg returns only once the message has gone, its MOM_DONE on the caller's
    // thread inside the call;
    bool sendBlocks = false;
    // a long message leaves in pieces of at most this many bytes, each waited for (0: whole);
    uint32_t sendPieceBytes = 0;
    // a SysEx fills one buffer to its F7 (or until the buffer is full); at its first byte it
    // waits at most kSysExStartWaitMs for a buffer, then it is dropped, and so is every later
    // SysEx that starts with none queued; in its middle it waits at most kSysExMidWaitMs, then
    // the rest is lost;
    bool sysExWaits = false;
    // midiInClose refused for buffers still queued leaves the port open, also where the
    // platform's own handle is gone (as under Wine's winmm, whose drivers release it).
    bool closeKeepsPort = false;
};

// The habits of a seed; the same on every compiler and standard library.
DriverHabits DrawHabits(uint64_t seed);

// One line that ParseHabits reads back: "seed=N,reply=MS" and every habit that differs from
// the plain driver's, e.g. "seed=7,reply=12,poll=4,cut=200/8,send-blocks". The keys:
//   poll=MS  cut=PER_MILLE/MOST_PIECES  short=PER_MILLE  sensing=MS  empty=PER_MILLE
//   long-error=PER_MILLE  threads=N (1 to 3)  close-late=MS  send=MICROS_PER_BYTE
//   stall=PER_MILLE/MOST_MS  send-blocks  send-pieces=BYTES  sysex-waits  close-keeps-port
std::string FormatHabits(const DriverHabits& habits);
// False, with why in `error`, for a text that is not of that form or a value out of bounds;
// keys left out keep the plain driver's way.
bool ParseHabits(const std::string& text, DriverHabits& habits, std::string& error);
// The keys of the habits in force (neither the seed nor the reply delay), in the text's order.
std::vector<std::string> HabitNames(const DriverHabits& habits);
// Every key HabitNames can give, in that order.
const std::vector<std::string>& AllHabitNames();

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
    // How a delivery of `length` bytes reaches the client, in at most `buffers` buffers (at
    // least one): what is drawn beyond goes, empty buffers first, then cuts from the end.
    std::vector<BurstItem> Burst(size_t length, size_t buffers = kMostBurstBuffers);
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
