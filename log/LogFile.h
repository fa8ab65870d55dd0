#pragma once

#include "log/LogStore.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qvz {

// What a line is worth when the file or the run's share of it is full: detail lines (requests
// and replies) give way first, then the other repeated lines; the room for the run's header,
// its boxes, time-outs and ending is kept to the last.
enum class LogWeight : uint8_t { Ending, Essential, Detail };

// One text file that every run of the installer appends to, several runs at once among them.
// A run starts with a line "=== [TAG] HEADER"; each of its lines after that starts with
// "[TAG] ", TAG being eight hex digits drawn for the run. Every append and every drop is made
// under the store's lock, against the file's size as it is then, so runs at once keep the cap
// and every line whole.
//
// Bounds: the file stays under kCapBytes, one run's lines under kRunCapBytes, one line under
// kMaxLineBytes (a longer one is cut and says so). When a line would pass the cap, the oldest
// runs that have ended go, whole, only as many as the line needs (and kDropSlackBytes more,
// so that the next drop is not at the next line), and never a run that is still running.
// Dropping reads only the file's last kCapBytes: whatever lies before them goes.
//
// Every step is best effort: a store that fails is given up without a word, a lock that cannot
// be had costs that one line, and nothing of it ever reaches the install.
class LogFile {
public:
    static constexpr uint64_t kCapBytes = 1024 * 1024;
    static constexpr uint64_t kRunCapBytes = kCapBytes / 2;
    // Room within a run's share kept for lines that are no detail, and for its ending.
    static constexpr uint64_t kEssentialRoomBytes = 64 * 1024;
    static constexpr uint64_t kEndingRoomBytes = 16 * 1024;
    // Room under the file's cap kept for the endings of this many runs at once.
    static constexpr uint64_t kEndingRoomRuns = 4;
    static constexpr size_t kMaxLineBytes = 1024;
    static constexpr uint64_t kDropSlackBytes = 64 * 1024;
    static constexpr std::string_view kRunMarker = "=== ";

    LogFile() = default;
    ~LogFile() { Close(); }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Starts a run in `store` with its header line. False (and nothing kept) when the store is
    // null or the header cannot be written.
    bool Open(std::unique_ptr<ILogStore> store, std::string_view header);
    // One line, without its line end.
    void Append(std::string_view line, LogWeight weight = LogWeight::Essential);
    void Close();

    bool Writing() const { return m_store != nullptr; }
    // The bytes this run has written, its header included.
    uint64_t RunBytes() const { return m_runBytes; }
    // "[TAG]", as the run's lines start.
    const std::string& Tag() const { return m_tag; }

private:
    enum class Put : uint8_t { Written, Refused, Locked, Failed };
    Put Write(const std::string& text, LogWeight weight);
    // Drops old runs so that `need` more bytes fit under `limit`; `size` is the file's size,
    // before and after. False when the store failed.
    bool DropOldRuns(uint64_t& size, uint64_t need, uint64_t limit);
    std::string Line(std::string_view text) const;
    void GiveUp();

    std::unique_ptr<ILogStore> m_store;
    uint32_t m_tagValue = 0;
    std::string m_tag;
    uint64_t m_runBytes = 0;
    uint64_t m_lockedOut = 0; // lines given up while another run held the lock
    bool m_detailCut = false;
    bool m_essentialCut = false;
};

} // namespace qvz
