#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace qvz {

// A batch's progress on one line of a terminal, drawn again in place (a carriage return, no
// escape sequences): "qvz-faultsim: 1234 of 20000 seeds, 0 failed, about 35 s left". At most
// four times a second; the last seed always.
class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    ProgressLine(std::ostream& out, uint64_t count, Clock::time_point start = Clock::now());
    void Update(uint64_t done, uint64_t failed, Clock::time_point now = Clock::now());
    // Ends the line, so that what follows starts on a line of its own.
    void Finish();

    static std::string Text(uint64_t done, uint64_t count, uint64_t failed, double seconds);

private:
    std::ostream& m_out;
    uint64_t m_count;
    Clock::time_point m_start;
    Clock::time_point m_drawn{};
    size_t m_width = 0; // of the line drawn last, blanked where a shorter one leaves it
    bool m_any = false;
};

} // namespace qvz
