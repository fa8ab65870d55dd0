/*
 * Writes a stretch of memory as text, headed by its length and hash so that two dumps can be
 * compared by one line before their bytes.
 */
#include "tests/wine/winevmidi/MemoryText.h"

#include "text/HexNumbers.h"

#include <algorithm>

namespace qvz::vmidi {

namespace {

constexpr size_t kBytesPerLine = 32;

} // namespace

uint64_t Fnv1a64(const uint8_t* bytes, size_t length) {
    uint64_t hash = 0xCBF29CE484222325ULL;
    for (size_t i = 0; i < length; ++i) {
        // The product wraps modulo 2^64, as the hash requires; no bytes at all give the starting
        // value.
        hash = (hash ^ bytes[i]) * 0x100000001B3ULL;
    }
    return hash;
}

std::string FormatMemoryRange(uint32_t device, uint64_t address,
                              const std::vector<uint8_t>& bytes) {
    const std::string dev = std::to_string(device);
    std::string text = "range " + dev + " " + HexNumber(address, 8) + " " +
                       std::to_string(bytes.size()) + " " +
                       HexNumber(Fnv1a64(bytes.data(), bytes.size()), 16) + "\n";
    // 70 bytes at address 0 make lines at 00000000, 00000020 and 00000040, the last with 6 bytes;
    // an empty range has no bytes line.
    for (size_t at = 0; at < bytes.size(); at += kBytesPerLine) {
        text += "bytes " + dev + " " + HexNumber(address + at, 8) + " ";
        const size_t end = std::min(bytes.size(), at + kBytesPerLine);
        AppendHexBytes(text, bytes.data() + at, end - at);
        text += "\n";
    }
    return text;
}

} // namespace qvz::vmidi
