// How the instrument carries out each request and what it answers.
#include "instrument/VirtualInstrument.h"

#include "protocol/Checksums.h"
#include "protocol/HexText.h"
#include "protocol/Protocol.h"
#include "protocol/Replies.h"
#include "protocol/SevenBit.h"
#include "text/HexNumbers.h"

#include <algorithm>
#include <iterator>

namespace qvz {

namespace {
// The reply repeats the request's byte 5 and carries its byte 6 raised by 40 hex, so a request
// with 12 there is answered with 52. `msg` must therefore hold at least 7 bytes. The buffer is cut
// to the length the builder returns.
std::vector<uint8_t> StatusReply(const uint8_t* msg, uint8_t status) {
    std::vector<uint8_t> reply(9);
    reply.resize(
        BuildStatusReply(msg[5], static_cast<uint8_t>(msg[6] + 0x40), status, reply.data()));
    return reply;
}

Verdict WrongLength(size_t n, size_t expected) {
    return Verdict::Refuse("a request of " + std::to_string(n) + " bytes, not " +
                           std::to_string(expected));
}

// Shared by the handlers that work only in update mode. Mode and baud requests and the model query
// do not test for it.
const Verdict kOutsideUpdateMode = Verdict::Refuse("outside update mode");
} // namespace

VirtualInstrument::VirtualInstrument(std::string model) : m_model(std::move(model)) {}

// Returns copies in the order received, picked by their reason text; an accepted request has an
// empty one.
std::vector<ReceivedRequest> VirtualInstrument::Refusals() const {
    std::vector<ReceivedRequest> refused;
    std::copy_if(m_log.begin(), m_log.end(), std::back_inserter(refused),
                 [](const ReceivedRequest& r) { return !r.refusal.empty(); });
    return refused;
}

// Runs one request from check to reply bytes. In strict mode a request of the wrong form never
// reaches Answer, so apart from the mode-on case below it changes no instrument state. The result
// is empty when the instrument stays silent.
std::vector<uint8_t> VirtualInstrument::Carry(RequestKind kind, const uint8_t* msg, size_t n) {
    Verdict verdict = Strict() ? CheckRequestForm(kind, msg, n) : Verdict::Ok();
    if (verdict.Accepted()) {
        verdict = Answer(kind, msg, n);
    } else if (kind == RequestKind::ModeOn && !verdict.silent) {
        m_updateMode = false; // as for a wrong keyword
    }
    // The verdict goes to the newest log entry, so the request has to be logged before this call
    // for the reason to land on the right one.
    if (!m_log.empty()) {
        m_log.back().refusal = verdict.reason;
    }
    if (verdict.silent) {
        return {};
    }
    // These two kinds answer with data when accepted; when refused they fall through to a status
    // reply like the rest.
    if (verdict.Accepted() && kind == RequestKind::Model) {
        std::vector<uint8_t> reply(8 + m_model.size());
        BuildModelReply(m_model, reply.data());
        return reply;
    }
    if (verdict.Accepted() && kind == RequestKind::Area) {
        return AreaReply(msg);
    }
    return StatusReply(msg, verdict.status);
}

// Decides and applies the state changes but builds no reply. Only the area check leaves its data
// to a second step, AreaReply.
Verdict VirtualInstrument::Answer(RequestKind kind, const uint8_t* msg, size_t n) {
    switch (kind) {
    case RequestKind::Model:
        return Verdict::Ok();
    case RequestKind::ModeOn:
        return OnModeOn(msg, n);
    case RequestKind::ModeOff:
        // Leaving update mode drops the staged block. Memory already written, the chosen device
        // and the baud flag stay.
        m_updateMode = false;
        m_staged.Clear();
        return Verdict::Ok();
    case RequestKind::BaudUp:
        m_baudRaised = true;
        return Verdict::Ok();
    case RequestKind::BaudReset:
        m_baudRaised = false;
        return Verdict::Ok();
    case RequestKind::Device:
        return OnDevice(msg, n);
    case RequestKind::Header:
        return OnHeader(msg, n);
    case RequestKind::Packet:
        return OnPacket(msg, n);
    case RequestKind::Write:
        return OnWrite();
    case RequestKind::Sum:
        return OnSum(msg, n);
    case RequestKind::Area:
        return CheckArea(msg, n);
    case RequestKind::Unknown:
        break;
    }
    return Verdict::NoAnswer("no request");
}

Verdict VirtualInstrument::OnModeOn(const uint8_t* msg, size_t n) {
    // The keyword runs from byte 7 to the one before the last: a request of 12 bytes holds 4. `n`
    // must be at least 8, as the subtraction is unsigned.
    m_keyword.assign(reinterpret_cast<const char*>(msg + 7), n - 8);
    // With no expected keyword set, any keyword opens the mode. A wrong one also closes a mode
    // that was already open, and either way the staged block is gone.
    m_updateMode = !m_expectedKeyword || *m_expectedKeyword == m_keyword;
    m_staged.Clear();
    return m_updateMode ? Verdict::Ok() : Verdict::Refuse("a wrong keyword");
}

Verdict VirtualInstrument::OnDevice(const uint8_t* msg, size_t n) {
    if (!m_updateMode) {
        return kOutsideUpdateMode;
    }
    if (n != 9) {
        return WrongLength(n, 9);
    }
    // A byte above 7F is no SysEx data byte: a real port would have cut the message there.
    if (msg[7] > 0x7F) {
        return Verdict::Refuse("device byte " + HexNumber(msg[7]) + " is no 7-bit byte");
    }
    m_device = msg[7];
    return Verdict::Ok();
}

Verdict VirtualInstrument::OnHeader(const uint8_t* msg, size_t n) {
    m_staged.Clear();
    uint32_t address = 0;
    uint32_t length = 0;
    if (!m_updateMode) {
        return kOutsideUpdateMode;
    }
    if (n != 24) {
        return WrongLength(n, 24);
    }
    if (!ReadHexText(msg + 7, 8, address) || !ReadHexText(msg + 15, 8, length)) {
        return Verdict::Refuse("address or length is no hex text");
    }
    if (uint64_t{address} + length > PagedMemory::kAddressSpace) {
        return Verdict::Refuse("a block of " + HexNumber(length) + " bytes at " +
                               HexNumber(address) + " passes the end of the address space");
    }
    if (Strict() && length == 0) {
        return Verdict::Refuse("a block of length 0");
    }
    m_staged.Announce(address, length);
    return Verdict::Ok();
}

// Packets only fill the staged block; the device memory stays unchanged until a Write request.
Verdict VirtualInstrument::OnPacket(const uint8_t* msg, size_t n) {
    if (!m_updateMode) {
        return kOutsideUpdateMode;
    }
    DataPacket packet;
    Verdict verdict = ReadDataPacket(msg, n, m_checking, packet);
    if (!verdict.Accepted()) {
        return verdict;
    }
    return m_staged.Take(packet, m_checking);
}

Verdict VirtualInstrument::OnWrite() {
    if (!m_updateMode) {
        return kOutsideUpdateMode;
    }
    Verdict verdict = m_staged.CheckCommit(m_checking);
    if (!verdict.Accepted()) {
        return verdict;
    }
    PagedMemory& memory = MemoryOf(m_device);
    const uint32_t address = m_staged.Address();
    std::vector<uint8_t> bytes;
    // Copies just the ranges that arrived, so gaps in the block keep the memory's old bytes.
    // Ranges count from the block's start: with the block at 1000 hex, the range 80 to 100 goes to
    // 1080 up to 1100.
    for (const ByteRange& range : m_staged.Received().Ranges()) {
        bytes.resize(static_cast<size_t>(range.end - range.begin));
        m_staged.Data().Read(range.begin, bytes.size(), bytes.data());
        memory.Write(address + range.begin, bytes.data(), bytes.size());
        m_written[m_device].Add(address + range.begin, address + range.end);
    }
    m_staged.MarkCommitted();
    // Remembered because a device request may follow before the checksum, which must still look at
    // the memory this block went to.
    m_stagedDevice = m_device;
    return Verdict::Ok();
}

Verdict VirtualInstrument::OnSum(const uint8_t* msg, size_t n) {
    uint32_t address = 0;
    uint32_t length = 0;
    uint32_t sum = 0;
    if (!m_updateMode) {
        return kOutsideUpdateMode;
    }
    if (n != 28) {
        return WrongLength(n, 28);
    }
    if (!ReadHexText(msg + 7, 8, address) || !ReadHexText(msg + 15, 8, length) ||
        !ReadHexText(msg + 23, 4, sum)) {
        return Verdict::Refuse("address, length or sum is no hex text");
    }
    if (!m_staged.Announced()) {
        return Verdict::Refuse("a Block checksum without a block");
    }
    if (Strict() && !m_staged.Committed()) {
        return Verdict::Refuse("a Block checksum before any Write block");
    }
    if (address != m_staged.Address() || length != m_staged.Length()) {
        return Verdict::Refuse("a Block checksum for " + HexNumber(length) + " bytes at " +
                               HexNumber(address) + ", the block has " +
                               HexNumber(m_staged.Length()) + " at " +
                               HexNumber(m_staged.Address()));
    }
    // Strict: what the memory holds now, so a write that went wrong shows.
    const uint32_t found =
        (Strict() ? MemorySum(m_stagedDevice, address, length) : m_staged.ReceivedSum()) & 0xFFFF;
    if (sum != found) {
        return Verdict::Refuse("block sum " + HexNumber(sum) + ", the block's bytes sum to " +
                               HexNumber(found));
    }
    return Verdict::Ok();
}

// Here the length comes first, with 4 digits, and then the address with 8, unlike in a header.
// Nothing is changed or kept, so AreaReply reads both again.
Verdict VirtualInstrument::CheckArea(const uint8_t* msg, size_t n) const {
    uint32_t length = 0;
    uint32_t address = 0;
    if (!m_updateMode) {
        return kOutsideUpdateMode;
    }
    if (n != 20) {
        return WrongLength(n, 20);
    }
    if (!ReadHexText(msg + 7, 4, length) || !ReadHexText(msg + 11, 8, address)) {
        return Verdict::Refuse("length or address is no hex text");
    }
    return Verdict::Ok();
}

// Call only after CheckArea has accepted the message, since the results of ReadHexText are not
// looked at here. A length above kMaxAreaBytes gives a shorter reply, not a refusal.
std::vector<uint8_t> VirtualInstrument::AreaReply(const uint8_t* msg) const {
    uint32_t length = 0;
    uint32_t address = 0;
    ReadHexText(msg + 7, 4, length);
    ReadHexText(msg + 11, 8, address);
    // The reply must fit the installer's reply buffer.
    const std::vector<uint8_t> data =
        Read(m_device, address, std::min<size_t>(length, kMaxAreaBytes));
    std::vector<uint8_t> reply(9 + PackedSize(data.size()));
    BuildAreaDataReply(data.data(), data.size(), reply.data());
    return reply;
}

// Sums in pieces to avoid copying the whole block: 10000 bytes go as 4096, 4096 and 1808, each
// call continuing from the sum so far. A device without memory counts as fill bytes and gets no
// entry.
uint32_t VirtualInstrument::MemorySum(uint8_t device, uint32_t address, uint32_t length) const {
    uint8_t chunk[4096];
    uint32_t sum = 0;
    const auto it = m_memory.find(device);
    for (uint64_t done = 0; done < length;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, length - done));
        if (it == m_memory.end()) {
            std::fill(chunk, chunk + n, m_fill);
        } else {
            it->second.Read(address + done, n, chunk);
        }
        sum = BlockSum(chunk, n, sum);
        done += n;
    }
    return sum;
}

PagedMemory& VirtualInstrument::MemoryOf(uint8_t device) {
    // Creates the memory on first use with the fill byte; an existing one is returned with its
    // contents untouched.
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

// Sets memory directly, in or out of update mode, and leaves WrittenRanges as it was.
void VirtualInstrument::Poke(uint8_t device, uint32_t address, std::span<const uint8_t> bytes) {
    MemoryOf(device).Write(address, bytes.data(), bytes.size());
}

std::vector<ByteRange> VirtualInstrument::WrittenRanges(uint8_t device) const {
    const auto it = m_written.find(device);
    return it == m_written.end() ? std::vector<ByteRange>{} : it->second.Ranges();
}

} // namespace qvz
