#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvz {

// One entry as it is stored: its name and its data bytes (plain, or a whole compressed entry).
struct StoredEntry {
    std::string name;
    std::vector<uint8_t> data;
};

// Our header of a compressed entry, the 260 bytes behind "ZIRL" (the installer reads none of
// them): version (u32 BE), expanded size (u32 BE), CRC-32 of the expanded bytes (u32 BE), the
// entry name zero-terminated in 248 bytes (cut to 247), zero padding.
inline constexpr uint32_t kCompressedHeaderVersion = 1;
inline constexpr size_t kCompressedNameBytes = 248;

struct CompressedHeader {
    uint32_t version = 0;
    uint32_t expandedSize = 0;
    uint32_t crc32 = 0;
    std::string name;
};

// CRC-32 (IEEE 802.3, reflected, as zlib computes it).
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

// "ZIRL", the header, then the LZSS stream of `data`.
std::vector<uint8_t> MakeCompressedEntry(std::string_view name, const uint8_t* data, size_t size);

// The header of compressed entry data, when it starts with "ZIRL" and holds 264 bytes.
std::optional<CompressedHeader> ReadCompressedHeader(const uint8_t* entry, size_t size);

// The whole data file: script length, inverted script, the entries (length, inverted name,
// length, data) and the byte-sum checksum. Empty when the file would reach 4 GiB.
std::vector<uint8_t> BuildDataFile(std::string_view script,
                                   const std::vector<StoredEntry>& entries);

} // namespace qvz
