/*
 * Keeps one mutex-guarded set of names, so that when several threads create the same name, one
 * gets true and the rest false until it is released.
 */
#include "host/sim/SimMachine.h"

namespace qvz {

bool SimMachine::CreateName(const std::string& name) {
    std::lock_guard lock(m_mutex);
    return m_names.insert(name).second;
}

void SimMachine::ReleaseName(const std::string& name) {
    std::lock_guard lock(m_mutex);
    m_names.erase(name);
}

bool SimMachine::HasName(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    return m_names.count(name) != 0;
}

} // namespace qvz
