// How the instrument carries out each request and what it answers.
#include "instrument/VirtualInstrument.h"

#include "protocol/Checksums.h"
#include "protocol/HexText.h"
#include "protocol/Protocol.h"
#include "protocol/Replies.h"
#include "protocol/SevenBit.h"

#include <algorithm>

namespace qvz {

namespace {
constexpr uint8_t kStatusFailed = 0x00;
constexpr size_t kPacketDataStart = 19;
constexpr size_t kPacketOverhead = 21; // head, counts, checksum, F7

std::vector<uint8_t> StatusReply(const uint8_t* msg, uint8_t status) {
    std::vector<uint8_t> reply(9);
    reply.resize(
        BuildStatusReply(msg[5], static_cast<uint8_t>(msg[6] + 0x40), status, reply.data()));
    return reply;
}

bool AllSevenBit(const uint8_t* bytes, size_t n) {
    return std::all_of(bytes, bytes + n, [](uint8_t b) { return b <= 0x7F; });
}
} // namespace

VirtualInstrument::VirtualInstrument(std::string model) : m_model(std::move(model)) {}

std::vector<uint8_t> VirtualInstrument::Carry(RequestKind kind, const uint8_t* msg, size_t n) {
    switch (kind) {
    case RequestKind::Model: {
        std::vector<uint8_t> reply(8 + m_model.size());
        BuildModelReply(m_model, reply.data());
        return reply;
    }
    case RequestKind::ModeOn:
        return StatusReply(msg, OnModeOn(msg, n));
    case RequestKind::ModeOff:
        m_updateMode = false;
        return StatusReply(msg, kStatusOk);
    case RequestKind::BaudUp:
        m_baudRaised = true;
        return StatusReply(msg, kStatusOk);
    case RequestKind::BaudReset:
        m_baudRaised = false;
        return StatusReply(msg, kStatusOk);
    case RequestKind::Device:
        return StatusReply(msg, OnDevice(msg, n));
    case RequestKind::Header:
        return StatusReply(msg, OnHeader(msg, n));
    case RequestKind::Packet:
        return StatusReply(msg, OnPacket(msg, n));
    case RequestKind::Write:
        return StatusReply(msg, OnWrite());
    case RequestKind::Sum:
        return StatusReply(msg, OnSum(msg, n));
    case RequestKind::Area:
        return OnArea(msg, n);
    case RequestKind::Unknown:
        break;
    }
    return {};
}

uint8_t VirtualInstrument::OnModeOn(const uint8_t* msg, size_t n) {
    m_keyword.assign(reinterpret_cast<const char*>(msg + 7), n - 8);
    m_updateMode = !m_expectedKeyword || *m_expectedKeyword == m_keyword;
    return m_updateMode ? kStatusOk : kStatusFailed;
}

uint8_t VirtualInstrument::OnDevice(const uint8_t* msg, size_t n) {
    // A byte above 7F is no SysEx data byte: a real port would have cut the message there.
    if (!m_updateMode || n != 9 || msg[7] > 0x7F) {
        return kStatusFailed;
    }
    m_device = msg[7];
    return kStatusOk;
}

uint8_t VirtualInstrument::OnHeader(const uint8_t* msg, size_t n) {
    m_staged.present = false;
    m_staged.data.Clear();
    m_staged.received.Clear();
    uint32_t address = 0;
    uint32_t length = 0;
    if (!m_updateMode || n != 24 || !ReadHexText(msg + 7, 8, address) ||
        !ReadHexText(msg + 15, 8, length) ||
        uint64_t{address} + length > PagedMemory::kAddressSpace) {
        return kStatusFailed;
    }
    m_staged.present = true;
    m_staged.address = address;
    m_staged.length = length;
    return kStatusOk;
}

uint8_t VirtualInstrument::OnPacket(const uint8_t* msg, size_t n) {
    if (!m_updateMode || n < kPacketOverhead) {
        return kStatusFailed;
    }
    // Damage on the wire shows as a failed checksum or a byte that is not 7-bit: ask again.
    const size_t checksumPos = n - 2;
    if (!AllSevenBit(msg + 7, checksumPos - 7 + 1) ||
        PacketChecksum(msg + 7, checksumPos - 7) != msg[checksumPos]) {
        return kStatusResend;
    }
    uint32_t planned = 0;
    uint32_t offset = 0;
    const size_t packedBytes = checksumPos - kPacketDataStart;
    if (!ReadHexText(msg + 7, 4, planned) || !ReadHexText(msg + 11, 8, offset) ||
        packedBytes > PackedSize(kPacketSize)) {
        return kStatusFailed;
    }
    uint8_t data[kPacketSize];
    const size_t count = Unpack7(msg + kPacketDataStart, packedBytes, data, kPacketSize);
    if (PackedSize(count) != packedBytes || !m_staged.present || planned == 0 ||
        planned > kPacketSize || count > planned || uint64_t{offset} + planned > m_staged.length) {
        return kStatusFailed;
    }
    m_staged.data.Write(offset, data, count);
    m_staged.received.Add(offset, uint64_t{offset} + count);
    return kStatusOk;
}

uint8_t VirtualInstrument::OnWrite() {
    if (!m_updateMode || !m_staged.present) {
        return kStatusFailed;
    }
    PagedMemory& memory = MemoryOf(m_device);
    std::vector<uint8_t> bytes;
    for (const ByteRange& range : m_staged.received.Ranges()) {
        bytes.resize(static_cast<size_t>(range.end - range.begin));
        m_staged.data.Read(range.begin, bytes.size(), bytes.data());
        memory.Write(m_staged.address + range.begin, bytes.data(), bytes.size());
        m_written[m_device].Add(m_staged.address + range.begin, m_staged.address + range.end);
    }
    return kStatusOk;
}

uint8_t VirtualInstrument::OnSum(const uint8_t* msg, size_t n) {
    uint32_t address = 0;
    uint32_t length = 0;
    uint32_t sum = 0;
    if (!m_updateMode || n != 28 || !ReadHexText(msg + 7, 8, address) ||
        !ReadHexText(msg + 15, 8, length) || !ReadHexText(msg + 23, 4, sum) || !m_staged.present) {
        return kStatusFailed;
    }
    const bool same =
        address == m_staged.address && length == m_staged.length && sum == (StagedSum() & 0xFFFF);
    return same ? kStatusOk : kStatusFailed;
}

std::vector<uint8_t> VirtualInstrument::OnArea(const uint8_t* msg, size_t n) const {
    uint32_t length = 0;
    uint32_t address = 0;
    if (!m_updateMode || n != 20 || !ReadHexText(msg + 7, 4, length) ||
        !ReadHexText(msg + 11, 8, address)) {
        return StatusReply(msg, kStatusFailed);
    }
    // The reply must fit the installer's reply buffer.
    const std::vector<uint8_t> data =
        Read(m_device, address, std::min<size_t>(length, kMaxAreaBytes));
    std::vector<uint8_t> reply(9 + PackedSize(data.size()));
    BuildAreaDataReply(data.data(), data.size(), reply.data());
    return reply;
}

uint32_t VirtualInstrument::StagedSum() const {
    uint32_t sum = 0;
    std::vector<uint8_t> bytes;
    for (const ByteRange& range : m_staged.received.Ranges()) {
        bytes.resize(static_cast<size_t>(range.end - range.begin));
        m_staged.data.Read(range.begin, bytes.size(), bytes.data());
        sum = BlockSum(bytes.data(), bytes.size(), sum);
    }
    return sum;
}

PagedMemory& VirtualInstrument::MemoryOf(uint8_t device) {
    return m_memory.try_emplace(device, m_fill).first->second;
}

std::vector<uint8_t> VirtualInstrument::Read(uint8_t device, uint32_t address,
                                             size_t length) const {
    std::vector<uint8_t> bytes(length);
    const auto it = m_memory.find(device);
    if (it == m_memory.end()) {
        std::fill(bytes.begin(), bytes.end(), m_fill);
    } else {
        it->second.Read(address, length, bytes.data());
    }
    return bytes;
}

void VirtualInstrument::Poke(uint8_t device, uint32_t address, std::span<const uint8_t> bytes) {
    MemoryOf(device).Write(address, bytes.data(), bytes.size());
}

std::vector<ByteRange> VirtualInstrument::WrittenRanges(uint8_t device) const {
    const auto it = m_written.find(device);
    return it == m_written.end() ? std::vector<ByteRange>{} : it->second.Ranges();
}

} // namespace qvz
