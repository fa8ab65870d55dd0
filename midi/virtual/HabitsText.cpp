// A seed's driver habits as one line that is read back: what a finding prints and a replay
// takes (qvz-faultsim --habits, qvz-sim --habits, QVZ_VMIDI_HABITS).
#include "midi/virtual/DriverHabits.h"

#include <charconv>
#include <functional>
#include <string_view>

namespace qvz {

namespace {

// One key of the text: how it is written when in force, and how its value is read.
struct HabitKey {
    const char* name;
    // Decides whether FormatHabits writes the key and HabitNames lists it.
    std::function<bool(const DriverHabits&)> on;
    std::function<std::string(const DriverHabits&)> value; // empty for a bare flag
    // Reads `text` (empty for a bare flag) into the habits; false when out of bounds.
    std::function<bool(std::string_view text, DriverHabits&)> read;
};

// The whole text must be decimal digits: from_chars stops at the x of 12x, short of the end, and
// takes neither a sign nor a leading space here. A number too large for 64 bits comes back as an
// error in ec.
bool ReadNumber(std::string_view text, uint64_t max, uint64_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && value <= max;
}

template <typename T>
bool ReadInto(std::string_view text, uint64_t min, uint64_t max, T& field) {
    // The value is checked in 64 bits before it is narrowed, so max must fit T; on failure the
    // field keeps what it had.
    uint64_t value = 0;
    if (!ReadNumber(text, max, value) || value < min) {
        return false;
    }
    field = static_cast<T>(value);
    return true;
}

// "A/B": two numbers, each within its bounds.
template <typename A, typename B>
bool ReadPair(std::string_view text, uint64_t maxA, uint64_t minB, uint64_t maxB, A& a, B& b) {
    // Split at the first slash, 200/8 gives 200 and 8, while 200/8/1 fails on its second part. The
    // first field may already be written when the second fails, so the caller must drop the habits
    // on false, as ParseHabits does.
    const size_t slash = text.find('/');
    return slash != std::string_view::npos && ReadInto(text.substr(0, slash), 1, maxA, a) &&
           ReadInto(text.substr(slash + 1), minB, maxB, b);
}

std::string Pair(uint64_t a, uint64_t b) {
    return std::to_string(a) + "/" + std::to_string(b);
}

// Makes a key for a field whose zero means not in force. The table passes a min of 1 each time, so
// poll=0 is refused; leaving the key out is how to have the habit off.
template <typename T>
HabitKey Number(const char* name, T DriverHabits::*field, uint64_t min, uint64_t max) {
    return {name, [field](const DriverHabits& h) { return h.*field != 0; },
            [field](const DriverHabits& h) { return std::to_string(h.*field); },
            [field, min, max](std::string_view text, DriverHabits& h) {
                return ReadInto(text, min, max, h.*field);
            }};
}

// The null value function marks the key as a bare flag: FormatHabits then writes no equals sign
// and ParseHabits refuses one.
HabitKey Flag(const char* name, bool DriverHabits::*field) {
    return {name, [field](const DriverHabits& h) { return h.*field; }, nullptr,
            [field](std::string_view text, DriverHabits& h) {
                h.*field = true;
                return text.empty();
            }};
}

// The bounds are those the faces rely on: a burst of at most eight, at most three callback
// threads, waits and paces a run can live with.
const std::vector<HabitKey>& Keys() {
    // The order here is the order in which FormatHabits writes the keys and both name lists give
    // them.
    static const std::vector<HabitKey> keys = {
        Number("poll", &DriverHabits::pollMs, 1, 1000),
        {"cut", [](const DriverHabits& h) { return h.cutPerMille != 0; },
         [](const DriverHabits& h) { return Pair(h.cutPerMille, h.maxPieces); },
         [](std::string_view text, DriverHabits& h) {
             // At least 2 pieces, as Burst draws its count from 2 up to this limit.
             return ReadPair(text, 1000, 2, 8, h.cutPerMille, h.maxPieces);
         }},
        Number("short", &DriverHabits::shortPerMille, 1, 1000),
        Number("sensing", &DriverHabits::activeSensingMs, 1, 60000),
        Number("empty", &DriverHabits::emptyPerMille, 1, 1000),
        Number("long-error", &DriverHabits::longErrorPerMille, 1, 1000),
        {"threads", [](const DriverHabits& h) { return h.callbackThreads > 1; },
         [](const DriverHabits& h) { return std::to_string(h.callbackThreads); },
         [](std::string_view text, DriverHabits& h) {
             // threads=1 is accepted, but being the plain driver's way it is not written back.
             return ReadInto(text, 1, 3, h.callbackThreads);
         }},
        Number("close-late", &DriverHabits::closeNoticeMs, 1, 60000),
        Number("send", &DriverHabits::sendMicrosPerByte, 1, 100000),
        {"stall", [](const DriverHabits& h) { return h.stallPerMille != 0; },
         [](const DriverHabits& h) { return Pair(h.stallPerMille, h.stallMaxMs); },
         [](std::string_view text, DriverHabits& h) {
             // The longest stall is at least 1 because OutputStallMs draws from 1 up to it.
             return ReadPair(text, 1000, 1, 60000, h.stallPerMille, h.stallMaxMs);
         }},
        Flag("send-blocks", &DriverHabits::sendBlocks),
        Number("send-pieces", &DriverHabits::sendPieceBytes, 1, 65536),
        Flag("sysex-waits", &DriverHabits::sysExWaits),
        Flag("close-keeps-port", &DriverHabits::closeKeepsPort),
    };
    return keys;
}

} // namespace

std::string FormatHabits(const DriverHabits& h) {
    std::string text =
        "seed=" + std::to_string(h.seed) + ",reply=" + std::to_string(h.replyDelayMs);
    for (const HabitKey& key : Keys()) {
        if (key.on(h)) {
            // key.value is an empty function for a flag, so it must be tested before it is called.
            text += std::string(",") + key.name + (key.value ? "=" + key.value(h) : "");
        }
    }
    return text;
}

bool ParseHabits(const std::string& text, DriverHabits& habits, std::string& error) {
    // Values collect in a fresh copy that is handed over only at the end, so a refused text leaves
    // the caller's habits untouched. An empty text gives the plain driver, and a key given twice
    // keeps its last value.
    DriverHabits h;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        // Without a comma the length is npos and the item is all that is left. Two commas in a row
        // give an empty name, which is refused as unknown.
        const std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const size_t eq = item.find('=');
        const std::string_view name = item.substr(0, eq);
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
        bool ok = false;
        if (name == "seed") {
            ok = ReadInto(value, 0, UINT64_MAX, h.seed);
        } else if (name == "reply") {
            ok = ReadInto(value, 0, 60000, h.replyDelayMs);
        } else {
            bool known = false;
            for (const HabitKey& key : Keys()) {
                if (name == key.name) {
                    known = true;
                    // A flag takes no value; every other key takes one.
                    ok = (key.value == nullptr) == (eq == std::string_view::npos) &&
                         key.read(value, h);
                }
            }
            if (!known) {
                error = "no habit is called \"" + std::string(name) + "\"";
                return false;
            }
        }
        if (!ok) {
            error = "\"" + std::string(item) + "\" is not a value the habit takes";
            return false;
        }
        // After a final comma rest is empty too, and without this test the loop would end there
        // and accept the text.
        if (comma != std::string_view::npos && rest.empty()) {
            error = "the text ends with a comma";
            return false;
        }
    }
    habits = h;
    return true;
}

std::vector<std::string> HabitNames(const DriverHabits& habits) {
    std::vector<std::string> names;
    for (const HabitKey& key : Keys()) {
        if (key.on(habits)) {
            names.emplace_back(key.name);
        }
    }
    return names;
}

const std::vector<std::string>& AllHabitNames() {
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const HabitKey& key : Keys()) {
            all.emplace_back(key.name);
        }
        return all;
    }();
    return names;
}

} // namespace qvz
