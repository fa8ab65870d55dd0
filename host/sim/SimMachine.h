#pragma once

#include <mutex>
#include <set>
#include <string>

namespace qvz {

// What simulated processes of one computer share: the names of their kernel objects. Each
// SimHost is one process; several may share a machine to meet each other's instance guard.
class SimMachine {
public:
    // Creates the name, or finds that it exists, in one step: false when it already existed.
    bool CreateName(const std::string& name);
    // The process that created the name has ended.
    void ReleaseName(const std::string& name);
    bool HasName(const std::string& name) const;

private:
    mutable std::mutex m_mutex;
    std::set<std::string> m_names;
};

} // namespace qvz
