#include "datafile/Container.h"

#include "datafile/ByteSum.h"
#include "datafile/Lzss.h"
#include "text/AsciiCase.h"

#include <algorithm>
#include <cstring>

namespace qvz {

namespace {

constexpr uint32_t kChecksumBytes = 4;

// The stream of the compressed entry of D bytes at the cursor, or false when there is none.
bool CompressedStream(const DataImage& image, uint32_t D, const uint8_t** stream,
                      uint32_t* streamBytes) {
    // A D below the header size would wrap the subtraction below: 100 - 264 becomes 4294967132
    // stream bytes.
    if (image.data == nullptr || D < kCompressedHeaderBytes ||
        uint64_t{image.cursor} + D > image.size) {
        return false;
    }
    *stream = image.data + image.cursor + kCompressedHeaderBytes;
    *streamBytes = D - kCompressedHeaderBytes;
    return LzssSizeFitsU32(*stream, *streamBytes);
}

} // namespace

std::string UnscrambleScript(const uint8_t* stored, uint32_t length) {
    uint32_t end = 0;
    while (end < length && stored[end] != 0xFF) { // a zero byte, inverted
        ++end;
    }
    const auto isSpace = [](uint8_t c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    while (end > 0 && isSpace(static_cast<uint8_t>(~stored[end - 1]))) {
        --end;
    }
    std::string text(end, '\0');
    for (uint32_t k = 0; k < end; ++k) {
        text[k] = static_cast<char>(~stored[k]);
    }
    return text;
}

bool VerifyFileChecksum(const uint8_t* data, uint32_t length) {
    if (length < kChecksumBytes || data == nullptr) {
        return false;
    }
    // The cursor starts on the stored sum: of 10 bytes, 0 to 5 are summed and 6 to 9 are read.
    DataImage tail{data, length, length - kChecksumBytes};
    return ByteSum(data, length - kChecksumBytes) == ReadU32BE(tail);
}

uint32_t ReadU32BE(DataImage& image) {
    uint32_t value = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint64_t at = uint64_t{image.cursor} + k;
        const uint32_t byte = (image.data != nullptr && at < image.size) ? image.data[at] : 0;
        value = (value << 8) | byte;
    }
    // Stops at UINT32_MAX instead of wrapping to the image's start; no image has a byte there, so
    // later reads give 0.
    image.cursor = image.cursor <= UINT32_MAX - 4 ? image.cursor + 4 : UINT32_MAX;
    return value;
}

bool FindEntry(DataImage& image, uint32_t entriesOffset, std::string_view name) {
    image.cursor = entriesOffset;
    if (image.data == nullptr || image.size < kChecksumBytes) {
        return false;
    }
    const uint64_t end = image.size - kChecksumBytes; // where the checksum begins
    if (image.cursor >= end) {
        return false;
    }
    for (;;) {
        if (image.cursor + uint64_t{4} > end) {
            return false;
        }
        const uint32_t N = ReadU32BE(image);
        if (image.cursor + uint64_t{N} > end) {
            return false;
        }
        const uint8_t* stored = image.data + image.cursor;
        image.cursor += N;
        bool same = N == name.size();
        for (uint32_t k = 0; same && k < N; ++k) {
            same = LowerAscii(static_cast<char>(~stored[k])) == name[k];
        }
        if (same) {
            return true;
        }
        if (image.cursor + uint64_t{4} > end) {
            return false;
        }
        const uint32_t D = ReadU32BE(image);
        const uint64_t next = image.cursor + uint64_t{D};
        // A length past the image would wrap the 32-bit cursor back into the entries.
        image.cursor = static_cast<uint32_t>(std::min<uint64_t>(next, image.size));
        if (next >= end) {
            return false;
        }
    }
}

uint32_t CopyRaw(DataImage& image, uint8_t* dst, uint32_t length) {
    // A zero length also gives 0, so callers cannot tell an empty copy from a refused one.
    if (image.data == nullptr || uint64_t{image.cursor} + length > image.size || length == 0) {
        return 0;
    }
    std::memcpy(dst, image.data + image.cursor, length);
    image.cursor += length;
    return length;
}

bool IsCompressed(const DataImage& image, uint32_t at) {
    if (image.data == nullptr || uint64_t{at} + 4 > image.size) {
        return false;
    }
    return std::memcmp(image.data + at, "ZIRL", 4) == 0;
}

uint32_t GetDecodedSize(const DataImage& image, uint32_t D) {
    const uint8_t* stream = nullptr;
    uint32_t streamBytes = 0;
    if (!CompressedStream(image, D, &stream, &streamBytes)) {
        return 0;
    }
    return LzssMeasure(stream, streamBytes);
}

uint32_t DecodeEntry(DataImage& image, uint8_t* dst, uint32_t D) {
    const uint8_t* stream = nullptr;
    uint32_t streamBytes = 0;
    if (dst == nullptr || !CompressedStream(image, D, &stream, &streamBytes)) {
        return 0;
    }
    LzssExpand(stream, streamBytes, dst);
    image.cursor += D;
    // Never 0 here, as D is at least 264 and the end was checked to lie within the image.
    return image.cursor;
}

} // namespace qvz
