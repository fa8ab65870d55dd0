// The Area data reply decode on arbitrary bytes: it reads nothing past the reply's F7 and
// writes nothing past the area buffer; on replies the packing can make it decodes exactly as
// the step-by-step algorithm of the format does; and every area packed by the instrument's
// builder comes back whole.
#include "fuzz/FuzzSeeds.h"
#include "protocol/Replies.h"
#include "protocol/SevenBit.h"

#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// The format's decode, step by step, for a reply that the packing can produce: groups of a
// top-bits byte and one to seven 7-bit data bytes, the checksum, F7. Returns the count.
size_t ReferenceDecode(const uint8_t* msg, size_t n, uint8_t* area) {
    size_t p = 7;
    size_t i = 0;
    uint32_t sum = 0;
    if (msg[7] == 0xF7) {
        return 0;
    }
    for (;;) {
        uint8_t t = msg[p++];
        for (int k = 0; k < 7; ++k) {
            t = static_cast<uint8_t>(t << 1);
            const uint8_t d = msg[p++];
            area[i++] = (t & 0x80) ? static_cast<uint8_t>(d | 0x80) : d;
            sum += d;
            if (p + 1 < n && msg[p + 1] == 0xF7) {
                break;
            }
        }
        if (msg[p + 1] == 0xF7) {
            if (((msg[p] + sum) & 0x7F) != 0) {
                area[0] = static_cast<uint8_t>(~area[0]);
            }
            return i;
        }
    }
}

// Whether the reply is one the packing makes: frame, a body of groups with data, the
// checksum, F7 at the end and nowhere before.
bool PackingCouldMake(const uint8_t* msg, size_t n) {
    if (n < 10 || msg[n - 1] != 0xF7) {
        return false;
    }
    for (size_t k = 7; k + 1 < n; ++k) {
        if (msg[k] > 0x7F) {
            return false;
        }
    }
    const size_t packed = n - 9; // groups only
    const size_t data = packed - (packed + 7) / 8;
    return packed % 8 != 1 && data <= 3576 && qvz::PackedSize(data) == packed;
}

} // namespace

// Replies as the instrument builds them, of lengths around the group boundaries and the
// largest, and a few the packing never makes.
qvz::fuzz::Seeds qvz::fuzz::MakeSeeds() {
    qvz::fuzz::Seeds seeds;
    for (size_t n : {0u, 1u, 6u, 7u, 8u, 13u, 14u, 15u, 100u, 3575u, 3576u}) {
        std::vector<uint8_t> bytes(n);
        for (size_t k = 0; k < n; ++k) {
            bytes[k] = static_cast<uint8_t>(k * 37 + (k >> 3));
        }
        std::vector<uint8_t> reply(9 + qvz::PackedSize(n));
        reply.resize(qvz::BuildAreaDataReply(bytes.data(), n, reply.data()));
        seeds.push_back(reply);
    }
    seeds.push_back({0xF0, 0x7D, 0x50, 0x03, 0x00, 0x03, 0x41, 0x40, 0xF7});
    seeds.push_back({0xF0, 0x7D, 0x50, 0x03, 0x00, 0x03, 0x41, 0x7F, 0x01, 0x02, 0xF7, 0x55});
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // As received: the reply's bytes end at its first F7 from position 7; whatever lies behind
    // it must never be read, so it is poisoned.
    std::vector<uint8_t> msg(data, data + size);
    size_t end = 7;
    while (end < size && data[end] != 0xF7) {
        ++end;
    }
    if (end + 1 < size) {
        ASAN_POISON_MEMORY_REGION(msg.data() + end + 1, size - end - 1);
    }
    std::vector<uint8_t> area(qvz::kAreaBufferSize, 0xA5);
    const size_t decoded = qvz::DecodeAreaReply(msg.data(), size, area.data());
    Check(decoded <= qvz::kAreaBufferSize);
    ASAN_UNPOISON_MEMORY_REGION(msg.data(), msg.size());

    if (PackingCouldMake(msg.data(), size)) {
        std::vector<uint8_t> expected(qvz::kAreaBufferSize, 0xA5);
        const size_t count = ReferenceDecode(msg.data(), size, expected.data());
        Check(decoded == count);
        Check(area == expected);
    }

    // The input as an area's bytes: packed by the builder, decoded whole and intact.
    const size_t n = size < qvz::kMaxAreaBytes ? size : qvz::kMaxAreaBytes;
    std::vector<uint8_t> reply(9 + qvz::PackedSize(n));
    reply.resize(qvz::BuildAreaDataReply(data, n, reply.data()));
    std::vector<uint8_t> back(qvz::kAreaBufferSize);
    Check(qvz::DecodeAreaReply(reply.data(), reply.size(), back.data()) == n);
    Check(n == 0 || std::memcmp(back.data(), data, n) == 0);
    return 0;
}
