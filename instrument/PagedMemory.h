#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace qvz {

// A sparse 32-bit address space in pages, allocated as they are first written. Bytes never
// written read as the fill value; addresses at or past 2^32 hold nothing (writes there are
// dropped, reads give the fill value).
class PagedMemory {
public:
    static constexpr uint64_t kAddressSpace = uint64_t{1} << 32;

    explicit PagedMemory(uint8_t fill = 0xFF) : m_fill(fill) {}

    void Write(uint64_t address, const uint8_t* bytes, size_t n);
    void Read(uint64_t address, size_t n, uint8_t* out) const;
    void Clear() { m_pages.clear(); }
    size_t PageCount() const { return m_pages.size(); }

private:
    static constexpr uint32_t kPageBytes = 4096;
    using Page = std::array<uint8_t, kPageBytes>;

    uint8_t m_fill;
    std::unordered_map<uint64_t, std::unique_ptr<Page>> m_pages; // page number -> bytes
};

} // namespace qvz
