/*
 * Turns a seed into a fixed set of driver habits, and those into the draws made for each delivery.
 * DrawHabits fills the habits once from a random stream of its own; HabitDice copies them and
 * draws from two further streams, one for messages and one for the choice of thread. Burst lays
 * out a delivery in order and then trims it to the limits on items and buffers. The draws follow
 * one another in a stream, so their order is part of what a seed means.
 */
#include "midi/virtual/DriverHabits.h"

#include <algorithm>

namespace qvz {

namespace {

// Streams of the seed apart from the faulty cable's own.
constexpr uint64_t kHabitStream = 5;
constexpr uint64_t kDiceStream = 6;
constexpr uint64_t kThreadStream = 8;

// A real port rarely needs more buffers for one reply than the installer keeps; eight is the
// burst the installer must ride out.
constexpr uint32_t kMostPieces = 8;

// A value listed more than once is drawn more often: with {0, 0, 50, 200, 500, 1000} two entries
// in six give 0.
template <typename T, size_t N>
T Pick(Rng& rng, const T (&table)[N]) {
    return table[rng.Below(N)];
}

} // namespace

DriverHabits DrawHabits(uint64_t seed) {
    Rng rng(seed, kHabitStream);
    DriverHabits h;
    h.seed = seed;
    static constexpr uint16_t kOften[] = {0, 0, 50, 200, 500, 1000};
    static constexpr uint16_t kSometimes[] = {0, 0, 0, 10, 50, 200};
    static constexpr uint32_t kPolls[] = {0, 0, 1, 4, 8, 16};
    h.pollMs = Pick(rng, kPolls);
    h.cutPerMille = Pick(rng, kOften);
    // With cuts on, the limit is at least 2, the lower bound from which Burst draws its number of
    // pieces.
    h.maxPieces = h.cutPerMille == 0 ? 1 : static_cast<uint32_t>(rng.Between(2, kMostPieces));
    h.shortPerMille = Pick(rng, kOften);
    h.activeSensingMs = rng.Chance(300) ? 300 : 0;
    h.emptyPerMille = Pick(rng, kSometimes);
    h.longErrorPerMille = Pick(rng, kSometimes);
    h.callbackThreads = static_cast<uint32_t>(rng.Chance(500) ? rng.Between(2, 3) : 1);
    // Values 0 to 4 put the notice inside the close, 5 to 8 make it up to 200 ms late, and 9 makes
    // it 800 to 1500 ms late.
    const uint64_t close = rng.Below(10);
    h.closeNoticeMs = static_cast<uint32_t>(close < 5   ? 0
                                            : close < 9 ? rng.Between(1, 200)
                                                        : rng.Between(800, 1500));
    static constexpr uint32_t kPaces[] = {0, 0, 1, 10, 32, 64};
    h.sendMicrosPerByte = Pick(rng, kPaces);
    h.stallPerMille = Pick(rng, kSometimes);
    h.stallMaxMs = h.stallPerMille == 0 ? 0 : static_cast<uint32_t>(rng.Between(5, 400));
    h.replyDelayMs = static_cast<uint32_t>(rng.Between(1, 20));
    // Drawn last, so that the habits drawn before keep their values for a seed.
    if (rng.Chance(250)) {
        h.sendBlocks = true;
        h.sendPieceBytes = kServicesPieceBytes;
        h.sysExWaits = true;
        h.closeKeepsPort = true;
        // That stack fills a buffer to its SysEx's F7 and never hands one back empty.
        h.cutPerMille = 0;
        h.maxPieces = 1;
        h.emptyPerMille = 0;
    }
    return h;
}

HabitDice::HabitDice(const DriverHabits& habits)
    : m_habits(habits), m_rng(habits.seed, kDiceStream), m_threads(habits.seed, kThreadStream) {}

uint32_t HabitDice::ShortMessage() {
    switch (m_rng.Below(4)) {
    case 0: // Note On, some key and velocity, some channel
        // The status goes in the low byte and the data bytes above it: channel 3, key 60, velocity
        // 100 pack to 0x00643C93.
        return static_cast<uint32_t>(0x90 | m_rng.Below(16)) |
               static_cast<uint32_t>(m_rng.Below(0x80)) << 8 |
               static_cast<uint32_t>(m_rng.Below(0x80)) << 16;
    case 1: // a controller
        // Controller numbers stop at 0x77, since 0x78 to 0x7F are channel mode messages.
        return static_cast<uint32_t>(0xB0 | m_rng.Below(16)) |
               static_cast<uint32_t>(m_rng.Below(0x78)) << 8 |
               static_cast<uint32_t>(m_rng.Below(0x80)) << 16;
    default: { // real time: clock, start, continue, stop, active sensing, reset
        static constexpr uint32_t kRealTime[] = {0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF};
        return Pick(m_rng, kRealTime);
    }
    }
}

std::vector<BurstItem> HabitDice::Burst(size_t length, size_t buffers) {
    std::vector<BurstItem> items;
    if (m_rng.Chance(m_habits.emptyPerMille)) {
        items.push_back({BurstItem::Kind::Empty});
    }
    std::vector<size_t> cuts;
    if (length >= 2 && m_rng.Chance(m_habits.cutPerMille)) {
        const uint64_t pieces = m_rng.Between(2, m_habits.maxPieces);
        for (uint64_t k = 1; k < pieces; ++k) {
            // Cuts fall from 1 to length - 1, so none makes an empty piece, and equal ones merge
            // below: for length 10, cuts 7, 3, 7 leave the pieces 0-3, 3-7 and 7-10.
            cuts.push_back(static_cast<size_t>(1 + m_rng.Below(length - 1)));
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    }
    cuts.push_back(length);
    size_t begin = 0;
    for (const size_t end : cuts) {
        if (m_rng.Chance(m_habits.shortPerMille)) {
            BurstItem item{BurstItem::Kind::Short};
            item.shortMessage = ShortMessage();
            items.push_back(item);
        }
        BurstItem piece{BurstItem::Kind::Bytes, begin, end};
        piece.longError = m_rng.Chance(m_habits.longErrorPerMille);
        items.push_back(piece);
        begin = end;
    }
    if (m_rng.Chance(m_habits.shortPerMille)) {
        BurstItem item{BurstItem::Kind::Short};
        item.shortMessage = ShortMessage();
        items.push_back(item);
    }
    // Eight deliveries at most in one burst: the bound the installer is built for.
    while (items.size() > kMostPieces) {
        // Only short messages and the empty buffer are given up here, from the front, so the bytes
        // of the delivery all stay.
        auto it = std::find_if(items.begin(), items.end(),
                               [](const BurstItem& i) { return i.kind != BurstItem::Kind::Bytes; });
        if (it == items.end()) {
            break;
        }
        items.erase(it);
    }
    auto isBuffer = [](const BurstItem& i) { return i.kind != BurstItem::Kind::Short; };
    while (static_cast<size_t>(std::count_if(items.begin(), items.end(), isBuffer)) >
           std::max<size_t>(buffers, 1)) {
        auto empty = std::find_if(items.begin(), items.end(), [](const BurstItem& i) {
            return i.kind == BurstItem::Kind::Empty;
        });
        if (empty != items.end()) {
            items.erase(empty);
            continue;
        }
        // The last piece joins the one before it, with the short messages between them.
        auto isBytes = [](const BurstItem& i) { return i.kind == BurstItem::Kind::Bytes; };
        // The base() of a reverse iterator is one past its element, hence the - 1. With one buffer
        // allowed, Bytes 0-3, Short, Bytes 3-10 becomes Bytes 0-10, and the short message is
        // erased.
        const auto last = std::find_if(items.rbegin(), items.rend(), isBytes).base() - 1;
        const auto before = std::find_if(std::make_reverse_iterator(last), items.rend(), isBytes);
        if (before == items.rend()) {
            break;
        }
        const auto join = before.base() - 1;
        join->end = last->end;
        join->longError = join->longError || last->longError;
        items.erase(join + 1, last + 1);
    }
    return items;
}

uint64_t HabitDice::PollTick(uint64_t dueMs) const {
    const uint64_t poll = m_habits.pollMs;
    // Rounds up to a multiple of the period: with 8 ms, 17 becomes 24 and 16 stays 16.
    return poll == 0 ? dueMs : (dueMs + poll - 1) / poll * poll;
}

uint32_t HabitDice::OutputStallMs() {
    if (!m_rng.Chance(m_habits.stallPerMille)) {
        return 0;
    }
    // stallMaxMs must be at least 1 here, which DrawHabits and ParseHabits both see to when
    // stallPerMille is not 0.
    return static_cast<uint32_t>(m_rng.Between(1, m_habits.stallMaxMs));
}

uint32_t HabitDice::NextThread() {
    return static_cast<uint32_t>(m_threads.Below(m_habits.callbackThreads));
}

} // namespace qvz
