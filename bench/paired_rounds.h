#pragma once

#include <algorithm>
#include <ctime>
#include <vector>

namespace qvz {

// Seconds of CPU time of the calling thread: what other work on the machine takes is not
// counted, only how it slows this thread's own.
inline double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Ratios taken round by round, each of two runs side by side in the same round, so that a
// disturbance shifts both sides of one ratio alike: their median, and the worst round.
class RoundRatios {
public:
    void Add(double ratio) { m_ratios.push_back(ratio); }
    double Median() const {
        if (m_ratios.empty()) {
            return 0;
        }
        std::vector<double> sorted = m_ratios;
        std::sort(sorted.begin(), sorted.end());
        const size_t mid = sorted.size() / 2;
        return sorted.size() % 2 == 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
    }
    double Worst() const {
        return m_ratios.empty() ? 0 : *std::min_element(m_ratios.begin(), m_ratios.end());
    }

private:
    std::vector<double> m_ratios;
};

} // namespace qvz
