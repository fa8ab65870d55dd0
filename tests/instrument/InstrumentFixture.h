#pragma once

#include "instrument/VirtualInstrument.h"
#include "protocol/Checksums.h"
#include "protocol/Protocol.h"
#include "protocol/Requests.h"

#include <string>
#include <string_view>
#include <vector>

namespace qvz::test {

// Requests built with the installer's own builders.
inline std::vector<uint8_t> Message(size_t (*build)(uint8_t*)) {
    std::vector<uint8_t> out(kMaxPacketBytes);
    out.resize(build(out.data()));
    return out;
}
inline std::vector<uint8_t> ModeOn(std::string_view keyword) {
    std::vector<uint8_t> out(8 + keyword.size());
    out.resize(BuildModeOnRequest(keyword, out.data()));
    return out;
}
inline std::vector<uint8_t> Device(uint32_t index) {
    std::vector<uint8_t> out(9);
    out.resize(BuildSetDeviceRequest(index, out.data()));
    return out;
}
inline std::vector<uint8_t> Header(uint32_t address, uint32_t length) {
    std::vector<uint8_t> out(24);
    out.resize(BuildBlockHeaderRequest(address, length, out.data()));
    return out;
}
inline std::vector<uint8_t> Sum(uint32_t address, uint32_t length, uint32_t sum) {
    std::vector<uint8_t> out(28);
    out.resize(BuildBlockChecksumRequest(address, length, sum, out.data()));
    return out;
}
inline std::vector<uint8_t> AreaRead(uint32_t address, uint32_t length) {
    std::vector<uint8_t> out(20);
    out.resize(BuildAreaReadRequest(address, length, out.data()));
    return out;
}
// A Data packet planned for `planned` bytes that carries `data` (which may be fewer).
inline std::vector<uint8_t> Packet(uint32_t planned, uint32_t offset,
                                   const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(21 + planned + (planned + 6) / 7);
    size_t next = 0;
    out.resize(BuildDataPacket(
        planned, offset, [&] { return next < data.size() ? int{data[next++]} : -1; }, out.data()));
    return out;
}

// Sends one request and gives back the bytes of its reply; none when it gets none.
inline std::vector<uint8_t> Ask(VirtualInstrument& instrument, const std::vector<uint8_t>& msg) {
    std::optional<InstrumentReply> reply = instrument.Receive(msg.data(), msg.size());
    return reply ? std::move(reply->bytes) : std::vector<uint8_t>{};
}
// The status byte of the one status reply a request gets; -1 for anything else.
inline int AskStatus(VirtualInstrument& instrument, const std::vector<uint8_t>& msg) {
    const std::vector<uint8_t> reply = Ask(instrument, msg);
    return reply.size() == 9 && reply[8] == kSysExEnd ? reply[7] : -1;
}

} // namespace qvz::test
