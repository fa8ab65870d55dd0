#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qvz {

// The run tag of a log line: "[xxxxxxxx]" (eight lower-case hex digits) at `at`.
std::optional<uint32_t> ReadRunTag(std::string_view line, size_t at = 0);
std::string RunTagText(uint32_t tag);

struct RunsToKeep {
    uint32_t ownTag = 0;
    // Whether another run with this tag is still running.
    std::function<bool(uint32_t)> isLive;
    // The bytes to come (the line, and the room asked for besides it) and the size the kept
    // lines and they must stay within.
    uint64_t needBytes = 0;
    uint64_t limitBytes = 0;
};

// What of a log's tail stays when old runs are dropped: the lines of this run and of every run
// still running, then the newest runs that have ended, whole, as long as they and `needBytes`
// fit within `limitBytes`. A run is its header ("=== [TAG] ...", or "=== ..." of a log written
// before runs had tags) and every line with its tag (or, for an untagged header, the untagged
// lines after it). Lines of no run that is kept go: bytes before the first header, a line that
// does not end, lines of a run whose header is gone and that is no longer running. With
// `cutFront` the tail starts inside a line, which goes too. The lines kept keep their order.
std::string KeepRuns(std::string_view tail, bool cutFront, const RunsToKeep& rules);

} // namespace qvz
