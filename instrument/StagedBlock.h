#pragma once

#include "instrument/PagedMemory.h"
#include "instrument/RangeSet.h"
#include "instrument/RequestForm.h"

#include <cstdint>

namespace qvz {

// One block on its way into memory: announced by a Block header, filled by Data packets,
// committed by a Write block, verified by a Block checksum. In strict checking the packets
// come in order without gaps, every one but the last full, and only a block wholly received
// is committed, once.
class StagedBlock {
public:
    // A header: the block before it, whatever its state, is given up.
    void Announce(uint32_t address, uint32_t length);
    void Clear();

    bool Announced() const { return m_announced; }
    bool Committed() const { return m_committed; }
    uint32_t Address() const { return m_address; }
    uint32_t Length() const { return m_length; }

    // Stores the packet's bytes, or says why not. The very packet last taken, sent again (the
    // installer resends what a lost or changed answer made it think was refused), is taken
    // again without effect.
    Verdict Take(const DataPacket& packet, Checking checking);
    // Whether the block may be committed now; on Ok the caller writes Ranges() and then
    // calls MarkCommitted.
    Verdict CheckCommit(Checking checking) const;
    void MarkCommitted() { m_committed = true; }

    // The bytes that packets carried, by offset within the block.
    const PagedMemory& Data() const { return m_data; }
    const RangeSet& Received() const { return m_received; }
    uint32_t ReceivedSum() const;

private:
    bool IsRepeatOfLast(const DataPacket& packet) const;

    bool m_announced = false;
    bool m_committed = false;
    uint32_t m_address = 0;
    uint32_t m_length = 0;
    PagedMemory m_data;
    RangeSet m_received;
    uint64_t m_nextOffset = 0; // where the next packet must start: the last one's end as planned
    bool m_hasLast = false;
    uint32_t m_lastOffset = 0;
    uint32_t m_lastPlanned = 0;
    size_t m_lastCount = 0;
};

} // namespace qvz
