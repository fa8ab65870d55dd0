#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvz::vmidi {

// The driver's event log: one line per event, "<ms> <text>", appended; shared by every process
// that loads the driver with the same setting. Does nothing without a path.
class EventLog {
public:
    explicit EventLog(const std::string& path);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    void Write(uint64_t timeMs, const std::vector<std::string>& lines);

private:
    void* m_file = nullptr;
};

// Replaces the file's content with `text`. False when it cannot be written.
bool WriteWholeFile(const std::string& path, const std::string& text);

} // namespace qvz::vmidi
