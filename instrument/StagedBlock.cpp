/*
 * Gathers one block from Data packets and decides which packets and which commit to accept.
 * Announce opens the block, Take stores bytes by their offset and notes the ranges covered, and
 * CheckCommit compares the bytes covered with the announced length. In strict checking Take also
 * follows the offset where the next packet must start; lenient checking skips the order tests but
 * keeps the one against the block's end.
 */
#include "instrument/StagedBlock.h"

#include "protocol/Checksums.h"

#include <algorithm>
#include <vector>

namespace qvz {

void StagedBlock::Announce(uint32_t address, uint32_t length) {
    // Clear resets these fields as well as the data, so it must run before they are set.
    Clear();
    m_announced = true;
    m_address = address;
    m_length = length;
}

void StagedBlock::Clear() {
    *this = StagedBlock{};
}

bool StagedBlock::IsRepeatOfLast(const DataPacket& packet) const {
    if (!m_hasLast || packet.offset != m_lastOffset || packet.planned != m_lastPlanned ||
        packet.count != m_lastCount) {
        return false;
    }
    // The bytes are compared too, since a packet with equal counts but other data is not a resend.
    uint8_t kept[kPacketSize];
    m_data.Read(packet.offset, packet.count, kept);
    return std::equal(kept, kept + packet.count, packet.data);
}

Verdict StagedBlock::Take(const DataPacket& packet, Checking checking) {
    if (!m_announced) {
        return Verdict::Refuse("a packet without a block header");
    }
    // Widened before adding, or an offset near 2^32 would wrap to a small end and pass the test.
    const uint64_t end = uint64_t{packet.offset} + packet.planned;
    if (end > m_length) {
        return Verdict::Refuse("a packet up to offset " + std::to_string(end) + ", past the " +
                               std::to_string(m_length) + " bytes of the block");
    }
    if (checking == Checking::Strict) {
        if (m_committed) {
            return Verdict::Refuse("a packet for a block already written");
        }
        if (packet.offset != m_nextOffset) {
            if (IsRepeatOfLast(packet)) {
                return Verdict::Ok();
            }
            return Verdict::Refuse("a packet at offset " + std::to_string(packet.offset) +
                                   ", the next one is at " + std::to_string(m_nextOffset));
        }
        // A block of 5000 bytes comes as 2450 at 0, 2450 at 2450 and 100 at 4900; only that last
        // one may be short.
        const bool last = end == m_length;
        if (!last && packet.planned < kPacketSize) {
            return Verdict::Refuse("a short packet of " + std::to_string(packet.planned) +
                                   " bytes in the middle of the block");
        }
        if (!last && packet.count < packet.planned) {
            return Verdict::Refuse("a packet that carries " + std::to_string(packet.count) +
                                   " of its " + std::to_string(packet.planned) +
                                   " bytes in the middle of the block");
        }
    }
    m_data.Write(packet.offset, packet.data, packet.count);
    m_received.Add(packet.offset, uint64_t{packet.offset} + packet.count);
    // Moves by the planned count while m_received grows by the bytes carried: a last packet with
    // 90 of its 100 bytes ends the block, yet the strict CheckCommit finds 10 missing.
    m_nextOffset = end;
    m_hasLast = true;
    m_lastOffset = packet.offset;
    m_lastPlanned = packet.planned;
    m_lastCount = packet.count;
    return Verdict::Ok();
}

Verdict StagedBlock::CheckCommit(Checking checking) const {
    if (!m_announced) {
        return Verdict::Refuse("a Write block without a block header");
    }
    if (checking == Checking::Lenient) {
        return Verdict::Ok();
    }
    if (m_committed) {
        return Verdict::Refuse("a Write block repeated without a new block header");
    }
    uint64_t received = 0;
    for (const ByteRange& range : m_received.Ranges()) {
        received += range.end - range.begin;
    }
    if (received != m_length) {
        return Verdict::Refuse(
            "a Write block for a block partly received: " + std::to_string(received) + " of " +
            std::to_string(m_length) + " bytes");
    }
    return Verdict::Ok();
}

uint32_t StagedBlock::ReceivedSum() const {
    uint32_t sum = 0;
    std::vector<uint8_t> bytes;
    // Gaps between ranges are skipped, so fill bytes do not enter the sum.
    for (const ByteRange& range : m_received.Ranges()) {
        bytes.resize(static_cast<size_t>(range.end - range.begin));
        m_data.Read(range.begin, bytes.size(), bytes.data());
        sum = BlockSum(bytes.data(), bytes.size(), sum);
    }
    return sum;
}

} // namespace qvz
