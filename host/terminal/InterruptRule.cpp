#include "host/terminal/InterruptRule.h"

namespace qvz {

InterruptRule::Action InterruptRule::OnInterrupt(Clock::time_point now, bool held) {
    if (!held) {
        m_refusedAt.reset();
        return Action::Close;
    }
    if (m_refusedAt && now - *m_refusedAt <= kForceWithin) {
        m_refusedAt.reset();
        return Action::Force;
    }
    m_refusedAt = now;
    return Action::Refuse;
}

} // namespace qvz
