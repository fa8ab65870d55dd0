/*
 * Decides which lines of a log survive when room is needed, working on text in memory without
 * touching the file. ReadRunTag and RunTagText are each other's inverse. KeepRuns goes through the
 * tail once to assign lines to runs, marks the runs to keep, then copies their lines in file
 * order, so the lines of runs that wrote at once stay interleaved.
 */
#include "log/LogRuns.h"

#include <unordered_map>
#include <vector>

namespace qvz {

namespace {

// Has to equal LogFile::kRunMarker, which LogFile::Open puts before the header; otherwise headers
// are not recognised here.
constexpr std::string_view kHeaderMarker = "=== ";
constexpr size_t kTagChars = 10; // "[" eight digits "]"

// Runs are stored in the order they first appear, which the newest-first walk in KeepRuns relies
// on.
struct Run {
    std::optional<uint32_t> tag;
    bool header = false;
    uint64_t bytes = 0;
    bool keep = false;
};

struct Line {
    size_t at = 0;
    size_t length = 0; // its LF included
    int run = -1;      // -1: no run
};

} // namespace

std::optional<uint32_t> ReadRunTag(std::string_view line, size_t at) {
    if (line.size() < at + kTagChars || line[at] != '[' || line[at + kTagChars - 1] != ']') {
        return std::nullopt;
    }
    uint32_t tag = 0;
    for (size_t i = at + 1; i < at + kTagChars - 1; ++i) {
        const char c = line[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        // Eight digits fill the 32 bits exactly: "[0000001f]" gives 1, then 1 * 16 + 15 = 31.
        tag = (tag << 4) | static_cast<uint32_t>(digit);
    }
    return tag;
}

std::string RunTagText(uint32_t tag) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "[";
    for (int shift = 28; shift >= 0; shift -= 4) {
        text += kDigits[(tag >> shift) & 0x0F];
    }
    return text + "]";
}

std::string KeepRuns(std::string_view tail, bool cutFront, const RunsToKeep& rules) {
    std::vector<Run> runs;
    std::vector<Line> lines;
    std::unordered_map<uint32_t, int> runOfTag;
    int lastUntagged = -1;
    size_t at = 0;
    if (cutFront) {
        const size_t end = tail.find('\n');
        at = end == std::string_view::npos ? tail.size() : end + 1;
    }
    while (at < tail.size()) {
        const size_t end = tail.find('\n', at);
        if (end == std::string_view::npos) {
            break; // a line that does not end: written by a run that died in the middle
        }
        const std::string_view text = tail.substr(at, end - at);
        Line line{at, end + 1 - at, -1};
        if (text.starts_with(kHeaderMarker)) {
            Run run;
            run.header = true;
            run.tag = ReadRunTag(text, kHeaderMarker.size());
            line.run = static_cast<int>(runs.size());
            if (run.tag) {
                runOfTag[*run.tag] = line.run;
            } else {
                lastUntagged = line.run;
            }
            runs.push_back(run);
        } else if (const std::optional<uint32_t> tag = ReadRunTag(text)) {
            const auto found = runOfTag.find(*tag);
            if (found != runOfTag.end()) {
                line.run = found->second;
            } else { // its header is gone
                // Such a run has header false, so it stays only when it is this run or a live one.
                line.run = static_cast<int>(runs.size());
                runOfTag[*tag] = line.run;
                runs.push_back(Run{tag, false, 0, false});
            }
        } else {
            line.run = lastUntagged;
        }
        if (line.run >= 0) {
            runs[static_cast<size_t>(line.run)].bytes += line.length;
        }
        lines.push_back(line);
        at = end + 1;
    }

    uint64_t kept = 0;
    for (Run& run : runs) {
        // These stay whatever the limit says, so the result can exceed limitBytes and the caller
        // has to measure it again.
        if (run.tag && (*run.tag == rules.ownTag || (rules.isLive && rules.isLive(*run.tag)))) {
            run.keep = true;
            kept += run.bytes;
        }
    }
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        if (it->keep || !it->header) {
            continue;
        }
        // With a limit of 100, 20 needed and 30 kept for live runs, ended runs of 25, 40 and 10
        // bytes (newest first) leave only the 25, as 55 + 40 + 20 is 115. The 10 would fit but
        // goes too, so no gap opens among the ended runs.
        if (kept + it->bytes + rules.needBytes > rules.limitBytes) {
            break; // this one and every older one go
        }
        it->keep = true;
        kept += it->bytes;
    }

    std::string out;
    out.reserve(static_cast<size_t>(kept));
    for (const Line& line : lines) {
        if (line.run >= 0 && runs[static_cast<size_t>(line.run)].keep) {
            out.append(tail.substr(line.at, line.length));
        }
    }
    return out;
}

} // namespace qvz
