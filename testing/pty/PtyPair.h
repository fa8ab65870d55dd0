#pragma once

#include <memory>
#include <string>

namespace qvz {

// A pseudo-terminal pair in raw mode, for a port on a path: the master end is the device's
// side, the slave's path the port. A slave end is held open here too, so that the pair stays
// as it is while the port is closed between two opens (with no slave open the master reads as
// hung up).
class PtyPair {
public:
    // Null with `error` when the system gives no pair.
    static std::unique_ptr<PtyPair> Open(std::string& error);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // -1 once closed.
    int MasterFd() const { return m_master; }
    const std::string& Path() const { return m_path; }
    // Ends the pair, as an unplugged device ends: the path goes, and a port open on it finds
    // its device gone.
    void Close();

private:
    PtyPair(int master, int slave, std::string path)
        : m_master(master), m_slave(slave), m_path(std::move(path)) {}

    int m_master;
    int m_slave;
    std::string m_path;
};

} // namespace qvz
