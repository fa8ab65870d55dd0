/*
 * Keeps a log in a string behind the ILogStore interface, so that a test can play several runs on
 * one file without a disk. The stores share one MemoryLogFile through a shared_ptr: bytes, lock
 * and run marks set through one store show at once through the others. A store's run marks last
 * until that store is destroyed. Lock does not wait but answers false at once when the lock is
 * taken, and a test sets the flags to make Lock or WriteAt fail.
 */
#pragma once

#include "log/LogStore.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace qvz::test {

// One log file in memory that several runs' stores share, as runs at once share a file.
struct MemoryLogFile {
    std::string bytes;
    bool locked = false;
    bool lockHeldElsewhere = false; // every Lock fails, as when another run keeps the lock
    bool failWrites = false;
    std::multimap<uint32_t, const void*> live; // run tag, the store marking it
    // The longest single read that succeeded; a refused read does not count.
    uint64_t largestRead = 0;
};

class MemoryLogStore final : public ILogStore {
public:
    explicit MemoryLogStore(std::shared_ptr<MemoryLogFile> file) : m_file(std::move(file)) {}
    ~MemoryLogStore() override {
        for (auto it = m_file->live.begin(); it != m_file->live.end();) {
            // Erasing ends the iterator's use, so the loop goes on from the one erase returns.
            it = it->second == this ? m_file->live.erase(it) : std::next(it);
        }
    }
    bool Lock() override {
        if (m_file->locked || m_file->lockHeldElsewhere) {
            return false;
        }
        m_file->locked = true;
        return true;
    }
    void Unlock() override { m_file->locked = false; }
    bool Size(uint64_t& bytes) override {
        bytes = m_file->bytes.size();
        return true;
    }
    bool ReadAt(uint64_t offset, char* dst, size_t length) override {
        if (offset + length > m_file->bytes.size()) {
            return false;
        }
        m_file->largestRead = std::max<uint64_t>(m_file->largestRead, length);
        std::memcpy(dst, m_file->bytes.data() + offset, length);
        return true;
    }
    bool WriteAt(uint64_t offset, const char* src, size_t length) override {
        if (m_file->failWrites) {
            return false;
        }
        // A write past the end grows the file first: 2 bytes at offset 5 of a 3-byte file make it
        // 7 long, with zero bytes at 3 and 4.
        if (m_file->bytes.size() < offset + length) {
            m_file->bytes.resize(static_cast<size_t>(offset + length));
        }
        m_file->bytes.replace(static_cast<size_t>(offset), length, src, length);
        return true;
    }
    bool Truncate(uint64_t bytes) override {
        m_file->bytes.resize(static_cast<size_t>(bytes));
        return true;
    }
    bool MarkLive(uint32_t tag) override {
        m_file->live.emplace(tag, this);
        return true;
    }
    bool IsLive(uint32_t tag) override {
        const auto [from, to] = m_file->live.equal_range(tag);
        // Two stores may mark the same tag, so the store's own mark must not hide another's.
        return std::any_of(from, to, [this](const auto& mark) { return mark.second != this; });
    }

private:
    std::shared_ptr<MemoryLogFile> m_file;
};

} // namespace qvz::test
