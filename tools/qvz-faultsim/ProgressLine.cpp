/*
 * Keeps a batch's progress on one terminal line. Update drops calls that come too soon, has Text
 * build the line, and keeps its width and time for the next call.
 */
#include "tools/qvz-faultsim/ProgressLine.h"

#include <cmath>

namespace qvz {

ProgressLine::ProgressLine(std::ostream& out, uint64_t count, Clock::time_point start)
    : m_out(out), m_count(count), m_start(start) {}

std::string ProgressLine::Text(uint64_t done, uint64_t count, uint64_t failed, double seconds) {
    std::string text = "qvz-faultsim: " + std::to_string(done) + " of " + std::to_string(count) +
                       " seeds, " + std::to_string(failed) + " failed";
    if (done != 0 && done < count) {
        // With 1000 of 4000 seeds done in 10 s, 10 * 3000 / 1000 gives 30 s left. The condition
        // above rules out a zero divisor and an unsigned subtraction that wraps.
        const double left = seconds * static_cast<double>(count - done) / static_cast<double>(done);
        text += ", about " + std::to_string(static_cast<uint64_t>(std::ceil(left))) + " s left";
    }
    return text;
}

void ProgressLine::Update(uint64_t done, uint64_t failed, Clock::time_point now) {
    // The first draw has no earlier time to compare with, and the last must show the final count.
    if (done < m_count && m_any && now - m_drawn < std::chrono::milliseconds(250)) {
        return;
    }
    const std::string text =
        Text(done, m_count, failed, std::chrono::duration<double>(now - m_start).count());
    m_out << '\r' << text;
    if (text.size() < m_width) {
        m_out << std::string(m_width - text.size(), ' ');
    }
    m_out << std::flush;
    m_width = text.size();
    m_drawn = now;
    m_any = true;
}

void ProgressLine::Finish() {
    if (m_any) {
        m_out << '\n' << std::flush;
        m_any = false;
    }
}

} // namespace qvz
