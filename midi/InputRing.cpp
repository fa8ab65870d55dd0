#include "midi/InputRing.h"

namespace qvz {

CInputRing::CInputRing() : m_bytes(new std::atomic<uint8_t>[kSize]()) {}

bool CInputRing::Put(uint8_t value) {
    const uint32_t write = m_writeIndex.load(std::memory_order_relaxed);
    m_bytes[Position(write)].store(value, std::memory_order_relaxed);
    const uint32_t next = Next(Position(write));

    // Decided before publishing: afterwards a quick reader that took every byte would look
    // like an overrun. A reader still in the old epoch reads from the epoch's start.
    const uint32_t read = m_readIndex.load(std::memory_order_acquire);
    const uint32_t readPosition = Epoch(read) == Epoch(write)
                                      ? Position(read)
                                      : Position(m_epochStart.load(std::memory_order_relaxed));
    if (next != readPosition) {
        m_writeIndex.store(Pack(Epoch(write), next), std::memory_order_release);
        return true;
    }
    // A new epoch tells the reader to drop whatever position it holds, even one it is just
    // storing.
    const uint32_t fresh = Pack(Epoch(write) + 1, next);
    m_epochStart.store(fresh, std::memory_order_relaxed);
    m_writeIndex.store(fresh, std::memory_order_release);
    return false;
}

bool CInputRing::Take(uint8_t& value) {
    Look look;
    if (!Peek(look)) {
        return false;
    }
    Step(look);
    value = look.value;
    return true;
}

bool CInputRing::Peek(Look& look) {
    uint32_t write = 0;
    uint32_t read = 0;
    for (;;) {
        write = m_writeIndex.load(std::memory_order_acquire);
        read = m_readIndex.load(std::memory_order_relaxed);
        if (Epoch(read) == Epoch(write)) {
            break;
        }
        // The writer overran: its bytes start afresh where the new epoch began.
        const uint32_t start = m_epochStart.load(std::memory_order_acquire);
        if (Epoch(start) == Epoch(write)) {
            m_readIndex.store(start, std::memory_order_release);
        }
    }
    if (Position(read) == Position(write)) {
        return false;
    }
    look.index = read;
    look.value = m_bytes[Position(read)].load(std::memory_order_relaxed);
    return true;
}

void CInputRing::Step(const Look& look) {
    m_readIndex.store(Pack(Epoch(look.index), Next(Position(look.index))),
                      std::memory_order_release);
}

} // namespace qvz
