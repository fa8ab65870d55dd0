#pragma once

#include <cstddef>
#include <cstdint>

namespace qvz {

// The install log's file as one run holds it open: the platform's opening rules (no link, no
// FIFO, only a regular file of the user's own) are behind it, and so are its locks. Every call
// is bounded in time; a false return is a failure of that call alone.
class ILogStore {
public:
    virtual ~ILogStore() = default;

    // The lock that appends and drops are made under, shared with every other run's store of
    // the same file. False when it could not be had within the store's bound: that write is
    // given up, never waited for.
    virtual bool Lock() = 0;
    virtual void Unlock() = 0;

    virtual bool Size(uint64_t& bytes) = 0;
    // Exactly `length` bytes at `offset`.
    virtual bool ReadAt(uint64_t offset, char* dst, size_t length) = 0;
    virtual bool WriteAt(uint64_t offset, const char* src, size_t length) = 0;
    virtual bool Truncate(uint64_t bytes) = 0;

    // Marks the run `tag` as running for as long as this store is open (a crashed run's mark
    // goes with its process); whether another store marks `tag`.
    virtual bool MarkLive(uint32_t tag) = 0;
    virtual bool IsLive(uint32_t tag) = 0;
};

// Where the run marks live: far past any log's end, one byte per tag; the append lock where a
// platform takes it by byte range.
inline constexpr uint64_t kLogLiveMarkBase = uint64_t{1} << 40;
inline constexpr uint64_t kLogAppendLockOffset = uint64_t{1} << 39;

} // namespace qvz
