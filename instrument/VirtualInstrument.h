#pragma once

#include "instrument/PagedMemory.h"
#include "instrument/RangeSet.h"
#include "instrument/RequestForm.h"
#include "instrument/RequestKind.h"
#include "instrument/StagedBlock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qvz {

struct InstrumentTiming {
    uint32_t replyDelayMs = 1;
    uint32_t wireBytesPerSecond = 0; // 0: the wire takes no time
    uint32_t flashWriteMs = 0;       // added to every Write block reply
};

// The instrument's answer to a request: its bytes, and when they leave it, counted from the
// moment the request was received.
struct InstrumentReply {
    uint32_t delayMs = 0;
    std::vector<uint8_t> bytes;
};

struct ReceivedRequest {
    RequestKind kind = RequestKind::Unknown;
    uint32_t number = 0; // the n-th of its kind, from 1
    size_t bytes = 0;    // the message's length
    std::string refusal; // why it was not carried out as asked; empty when it was
};

// The instrument's side of every request, as a step function: each whole SysEx message
// received gives the answer it causes, as a reply with its delay from the moment the request
// was received. No clock, no threads and no faults: the caller delivers the reply, and faults
// are applied between the instrument and the ports (testing/peer/FaultStage).
//
// Every request gets one answer: status 01 on success; 00 for a device,
// header, packet, write, sum or area request outside update mode, for a malformed one, and
// for one out of order (a packet that does not continue its block, a Write block for a block
// not wholly received or already written, a Block checksum with no block written); 02 for a
// packet damaged on the wire (checksum, a byte above 7F). The Block checksum is compared with
// the memory written. Mode on answers 00 to a wrong keyword. Area read answers its data (at
// most kMaxAreaBytes), or 03 41 00 when it fails. Messages that are no request, and requests
// whose head is not the installer's own (50 at position 2, 00 at position 4) or a Model request
// with a body, get no answer. Every refusal is logged with its reason. Lenient checking takes
// what the installer's reply test would take, and blocks however their packets came.
class VirtualInstrument {
public:
    explicit VirtualInstrument(std::string model = "NV10");

    // When set, update mode is entered only with this keyword.
    void SetExpectedKeyword(std::string keyword) { m_expectedKeyword = std::move(keyword); }
    // The value of bytes never written; takes effect for devices not yet touched.
    void SetFillValue(uint8_t fill) { m_fill = fill; }
    void SetTiming(const InstrumentTiming& timing) { m_timing = timing; }
    void SetChecking(Checking checking) { m_checking = checking; }

    // None for a message that is no request, nor for one it ignores.
    std::optional<InstrumentReply> Receive(const uint8_t* msg, size_t n);
    // How long the instrument takes to answer a request of `requestBytes` with `replyBytes`.
    uint64_t ReplyDelayMs(RequestKind kind, size_t requestBytes, size_t replyBytes) const;

    const std::string& Model() const { return m_model; }
    bool InUpdateMode() const { return m_updateMode; }
    const std::string& Keyword() const { return m_keyword; } // as last received
    bool BaudRaised() const { return m_baudRaised; }
    uint8_t SelectedDevice() const { return m_device; }

    std::vector<uint8_t> Read(uint8_t device, uint32_t address, size_t length) const;
    void Poke(uint8_t device, uint32_t address, std::span<const uint8_t> bytes);
    // What Write block requests committed, merged, in address order.
    std::vector<ByteRange> WrittenRanges(uint8_t device) const;
    uint32_t RequestCount(RequestKind kind) const { return m_counts[static_cast<size_t>(kind)]; }
    const std::vector<ReceivedRequest>& Log() const { return m_log; }
    // The logged requests that were refused, in order.
    std::vector<ReceivedRequest> Refusals() const;

private:
    std::vector<uint8_t> Carry(RequestKind kind, const uint8_t* msg, size_t n);
    Verdict Answer(RequestKind kind, const uint8_t* msg, size_t n);
    Verdict OnModeOn(const uint8_t* msg, size_t n);
    Verdict OnDevice(const uint8_t* msg, size_t n);
    Verdict OnHeader(const uint8_t* msg, size_t n);
    Verdict OnPacket(const uint8_t* msg, size_t n);
    Verdict OnWrite();
    Verdict OnSum(const uint8_t* msg, size_t n);
    Verdict CheckArea(const uint8_t* msg, size_t n) const;
    std::vector<uint8_t> AreaReply(const uint8_t* msg) const;
    uint32_t MemorySum(uint8_t device, uint32_t address, uint32_t length) const;
    PagedMemory& MemoryOf(uint8_t device);
    bool Strict() const { return m_checking == Checking::Strict; }

    std::string m_model;
    std::optional<std::string> m_expectedKeyword;
    uint8_t m_fill = 0xFF;
    InstrumentTiming m_timing;
    Checking m_checking = Checking::Strict;

    bool m_updateMode = false;
    std::string m_keyword;
    bool m_baudRaised = false;
    uint8_t m_device = 0;
    std::map<uint8_t, PagedMemory> m_memory;
    std::map<uint8_t, RangeSet> m_written;
    StagedBlock m_staged;
    uint8_t m_stagedDevice = 0; // where the staged block was committed

    std::array<uint32_t, kRequestKindCount> m_counts{};
    std::vector<ReceivedRequest> m_log;
};

} // namespace qvz
