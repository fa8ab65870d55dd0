#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvz {

// One part of what arrives at the input port, as a MIDI input driver hands it to its client.
struct InputPiece {
    enum class Kind { SysEx, Short };
    Kind kind = Kind::SysEx;
    std::vector<uint8_t> bytes; // SysEx: bytes for the client's buffers, in order
    uint32_t shortMessage = 0;  // Short: status | first data byte << 8 | second << 16
};

// Cuts the bytes arriving at the input port into SysEx pieces and short messages, as a real
// port does: SysEx goes into buffers, ending at its F7 (or where a status byte cuts it),
// everything else comes as a short message, real-time bytes even from inside a SysEx. What a
// delivery leaves open (a SysEx without its F7, a running status) carries over to the next.
class InputSplitter {
public:
    void Split(const uint8_t* bytes, size_t length, std::vector<InputPiece>& pieces);
    // Between messages, a delivery of one whole SysEx (F0 to F7, nothing inside that would cut
    // it) is its own one piece: true, and it is taken as it is, with no piece built.
    bool TakeWholeSysEx(const uint8_t* bytes, size_t length);

private:
    void EndSysEx(std::vector<InputPiece>& pieces);
    void StartStatus(uint8_t status, std::vector<InputPiece>& pieces);
    void Data(uint8_t value, std::vector<InputPiece>& pieces);

    bool m_inSysEx = false;
    std::vector<uint8_t> m_sysEx; // the open SysEx piece of this delivery
    uint8_t m_status = 0;         // 0: no status to run on
    uint8_t m_data[2] = {};
    size_t m_have = 0;
};

} // namespace qvz
