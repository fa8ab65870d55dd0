/*
 * Default log timestamp, taken from the C runtime's local time; a host with its own clock
 * overrides it.
 */
#include "host/Host.h"

#include <cstdio>
#include <ctime>

namespace qvz {

std::string IHost::LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (local == nullptr) {
        return "unknown time";
    }
    char text[96];
    // tm_year counts from 1900 and tm_mon from 0.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local->tm_year + 1900,
                  local->tm_mon + 1, local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec);
    return text;
}

} // namespace qvz
