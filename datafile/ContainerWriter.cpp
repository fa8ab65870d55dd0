/*
 * Builds compressed entries and whole data files in memory, and reads a compressed entry's header
 * back. A finished compressed entry can serve as the data of a stored entry, which is then framed
 * by lengths and copied in unchanged. Two checks result: the CRC covers the bytes before
 * compression, the closing byte sum covers the file as stored, inverted text included.
 */
#include "datafile/ContainerWriter.h"
#include "datafile/Container.h"
#include "datafile/Lzss.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qvz {

namespace {

std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            // One step per bit, lowest first: for n = 0x80 seven shifts leave 1, and the eighth
            // gives 0xEDB88320.
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

void PutU32BE(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

uint32_t GetU32BE(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void PutInverted(std::vector<uint8_t>& out, std::string_view text) {
    for (char c : text) {
        out.push_back(static_cast<uint8_t>(~static_cast<uint8_t>(c)));
    }
}

} // namespace

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
    static const std::array<uint32_t, 256> table = MakeCrcTable();
    // Undoes the inversion of the return, so passing an earlier result as `crc` continues over the
    // next block as if both were one.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

std::vector<uint8_t> MakeCompressedEntry(std::string_view name, const uint8_t* data, size_t size) {
    std::vector<uint8_t> out = {'Z', 'I', 'R', 'L'};
    PutU32BE(out, kCompressedHeaderVersion);
    PutU32BE(out, static_cast<uint32_t>(size));
    PutU32BE(out, Crc32(data, size));
    // At most 4 + 12 + 247 = 263 bytes are filled before the resize to 264, so the name keeps at
    // least one terminating zero.
    const size_t nameBytes = std::min(name.size(), kCompressedNameBytes - 1);
    out.insert(out.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(nameBytes));
    out.resize(kCompressedHeaderBytes, 0);
    const std::vector<uint8_t> stream = LzssCompress(data, size);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

std::optional<CompressedHeader> ReadCompressedHeader(const uint8_t* entry, size_t size) {
    if (size < kCompressedHeaderBytes || std::memcmp(entry, "ZIRL", 4) != 0) {
        return std::nullopt;
    }
    CompressedHeader header;
    header.version = GetU32BE(entry + 4);
    header.expandedSize = GetU32BE(entry + 8);
    header.crc32 = GetU32BE(entry + 12);
    const char* name = reinterpret_cast<const char*>(entry + 16);
    // The bounded length keeps a name without a terminator from running into the stream.
    header.name.assign(name, strnlen(name, kCompressedNameBytes));
    return header;
}

std::vector<uint8_t> BuildDataFile(std::string_view script,
                                   const std::vector<StoredEntry>& entries) {
    // Two length or checksum fields of 4 bytes, then 8 per entry: a 10-byte script and one entry
    // with a 5-byte name and 100 data bytes make 18 + 113 = 131. Once this total fits 32 bits,
    // each size cast below is lossless.
    uint64_t total = 4 + uint64_t{script.size()} + 4;
    for (const StoredEntry& entry : entries) {
        total += 8 + uint64_t{entry.name.size()} + entry.data.size();
    }
    if (total > UINT32_MAX) {
        return {};
    }
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(total));
    PutU32BE(out, static_cast<uint32_t>(script.size()));
    PutInverted(out, script);
    for (const StoredEntry& entry : entries) {
        PutU32BE(out, static_cast<uint32_t>(entry.name.size()));
        PutInverted(out, entry.name);
        PutU32BE(out, static_cast<uint32_t>(entry.data.size()));
        out.insert(out.end(), entry.data.begin(), entry.data.end());
    }
    // Summed before the checksum is appended, as the reader leaves those four bytes out; the sum
    // wraps modulo 2^32 on both sides.
    uint32_t sum = 0;
    for (uint8_t b : out) {
        sum += b;
    }
    PutU32BE(out, sum);
    return out;
}

} // namespace qvz
