#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace qvz {

// The single-producer, single-consumer ring between the driver's thread and the user-interface
// thread. It holds one byte less than its size; a byte that finds it full overruns it: every
// unread byte is lost and it reads as empty from there on.
class CInputRing {
public:
    static constexpr uint32_t kSize = 0x20000;

    // What the reader saw before it steps past a byte.
    struct Look {
        uint32_t index = 0;
        uint8_t value = 0;
    };

    CInputRing();

    // The producer's side. False when the byte overran the ring.
    bool Put(uint8_t value);

    // The consumer's side: Take is Peek then Step, which a test may call apart to stand for a
    // reader stopped between them.
    bool Take(uint8_t& value);
    bool Peek(Look& look);
    void Step(const Look& look);

private:
    static constexpr uint32_t kPositionBits = 17;
    static_assert((1u << kPositionBits) == kSize);
    static constexpr uint32_t Position(uint32_t index) { return index & (kSize - 1); }
    static constexpr uint32_t Epoch(uint32_t index) { return index >> kPositionBits; }
    static constexpr uint32_t Pack(uint32_t epoch, uint32_t position) {
        return (epoch << kPositionBits) | position;
    }
    static constexpr uint32_t Next(uint32_t position) {
        return position + 1 == kSize ? 0 : position + 1;
    }

    // Indices: the position in the low kPositionBits, above it an epoch that each overrun
    // advances, so that the reader can never act on a position from before the overrun.
    std::atomic<uint32_t> m_readIndex{0};
    std::atomic<uint32_t> m_writeIndex{0};
    std::atomic<uint32_t> m_epochStart{0}; // the write index at which the current epoch began
    // Bytes are atomic (relaxed) because an overrun lets the writer reuse a slot the reader may
    // be reading; the indices carry the release/acquire ordering.
    std::unique_ptr<std::atomic<uint8_t>[]> m_bytes;
};

} // namespace qvz
