/*
 * Stores a large address space as pages created on first write, with unwritten bytes reading as
 * the fill byte. Both directions work page by page, so a range may cross page borders.
 */
#include "instrument/PagedMemory.h"

#include <algorithm>
#include <cstring>

namespace qvz {

void PagedMemory::Write(uint64_t address, const uint8_t* bytes, size_t n) {
    while (n > 0 && address < kAddressSpace) {
        const uint64_t pageNumber = address / kPageBytes;
        const size_t inPage = static_cast<size_t>(address % kPageBytes);
        const size_t chunk = std::min(n, size_t{kPageBytes} - inPage);
        std::unique_ptr<Page>& page = m_pages[pageNumber];
        // A new page is filled first because the write may cover only part of it. Bytes past the
        // address space are dropped.
        if (!page) {
            page = std::make_unique<Page>();
            page->fill(m_fill);
        }
        std::memcpy(page->data() + inPage, bytes, chunk);
        address += chunk;
        bytes += chunk;
        n -= chunk;
    }
}

void PagedMemory::Read(uint64_t address, size_t n, uint8_t* out) const {
    while (n > 0) {
        const uint64_t pageNumber = address / kPageBytes;
        const size_t inPage = static_cast<size_t>(address % kPageBytes);
        const size_t chunk = std::min(n, size_t{kPageBytes} - inPage);
        // Absent pages and addresses past the end both read as fill, and reading creates no page.
        const auto it = address < kAddressSpace ? m_pages.find(pageNumber) : m_pages.end();
        if (it == m_pages.end()) {
            std::memset(out, m_fill, chunk);
        } else {
            std::memcpy(out, it->second->data() + inPage, chunk);
        }
        address += chunk;
        out += chunk;
        n -= chunk;
    }
}

} // namespace qvz
