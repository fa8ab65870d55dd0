#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvz {

// The most the slots of one run may hold together, whatever the entries they load expand to
// (the installer refuses more; `qvz inspect` names an entry that alone passes it). A real
// update is what the instrument's memory takes (firmware and data areas, a few to some tens of
// MiB), and every slot byte is there to be sent: at USB-MIDI's pace (about 75 KiB/s) 256 MiB
// take an hour. It is four times the 64 MiB install the benchmarks run, and leaves a 32-bit
// process room for the file image.
inline constexpr uint64_t kSlotMemoryLimitBytes = uint64_t{256} << 20;

// Offset of the LZSS stream in a compressed entry: the magic "ZIRL" and 260 header bytes.
inline constexpr uint32_t kCompressedHeaderBytes = 264;

// A data file image with its read cursor. Every operation stays inside [data, data + size),
// whatever the bytes and the cursor say.
struct DataImage {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t cursor = 0;
};

// True when the last four bytes hold, big-endian, the 32-bit wrapping sum of all bytes before
// them; false for fewer than four bytes.
bool VerifyFileChecksum(const uint8_t* data, uint32_t length);

// The script text of the `length` stored (inverted) script bytes: up to the first zero byte,
// white space (space, tab, LF, VT, FF, CR) removed from its end.
std::string UnscrambleScript(const uint8_t* stored, uint32_t length);

// The big-endian value at the cursor; the cursor advances by 4. Bytes past the image read as 0.
uint32_t ReadU32BE(DataImage& image);

// Scans the entries from `entriesOffset` up to the checksum for the one whose unscrambled,
// lower-cased name equals `name`; true with the cursor on that entry's data length.
bool FindEntry(DataImage& image, uint32_t entriesOffset, std::string_view name);

// Copies `length` bytes from the cursor and advances it; 0, cursor unmoved, when they do not
// lie in the image (the checksum bytes count as image).
uint32_t CopyRaw(DataImage& image, uint8_t* dst, uint32_t length);

// The four image bytes at `at` are "ZIRL"; false when fewer than four remain.
bool IsCompressed(const DataImage& image, uint32_t at);

// The expanded size of the compressed entry of D bytes at the cursor; 0 when it does not fit
// in the image, is shorter than its header, or expands to 2^32 bytes or more.
uint32_t GetDecodedSize(const DataImage& image, uint32_t D);

// Expands that entry into dst (GetDecodedSize(D) bytes), advances the cursor by D and returns
// it; 0, cursor unmoved, for an entry GetDecodedSize refuses or a null dst.
uint32_t DecodeEntry(DataImage& image, uint8_t* dst, uint32_t D);

} // namespace qvz
