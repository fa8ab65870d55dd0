#pragma once

#include "engine/ScriptText.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qvz {

// The engine's state as the dialog holds it: the slots the script loads, the plans of a block
// transfer, the IF state, and the sizes and budgets they are bounded by.

inline constexpr size_t kPacketBufferSize = 1048576; // the Data packet in flight
inline constexpr uint8_t kResendBudget = 3;          // resends of one packet

enum IfState : uint8_t { IF_NONE = 0, IF_SKIPPING = 1, IF_PENDING = 2 };

// One loaded entry of the data file. Slots that load the same entry share its bytes, which
// nothing writes once they are loaded.
struct DataSlot {
    std::string name; // lower case; empty: the slot is free
    uint32_t size = 0;
    std::shared_ptr<uint8_t[]> data;
    uint32_t readPos = 0;
    uint32_t entryAt = 0; // where in the file image the entry's data begin
};

// A transfer of one slot in blocks (one per slot).
struct TransferPlan {
    uint32_t startAddress = 0;
    uint32_t blockSize = 0;
    uint32_t lastBlockSize = 0;
    uint32_t blockCount = 0;
    uint32_t currentBlock = 0;
};

// The Data packets of the block in progress.
struct PacketPlan {
    uint32_t bytesSent = 0;
    uint32_t packetSize = 0;
    uint32_t lastPacketSize = 0;
    uint32_t fullPackets = 0;
    uint32_t packetIndex = 0;
};

} // namespace qvz
