// Arbitrary bytes as a data file image, as an LZSS stream and as data to compress: no read or
// write outside a buffer, the fast expander and every kernel of the checksum's sum equal to the
// plain ones, and every round trip exact.
#include "datafile/ByteSum.h"
#include "datafile/Container.h"
#include "datafile/Lzss.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kMaxOutput = 64u << 20; // keep an iteration's memory bounded

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

void ExpandBothWays(const uint8_t* stream, uint32_t n) {
    const uint64_t size = qvz::LzssMeasureWide(stream, n);
    Check(size == qvz::LzssMeasure(stream, n) || size > UINT32_MAX);
    if (size > kMaxOutput) {
        return;
    }
    std::vector<uint8_t> fast(size);
    std::vector<uint8_t> plain(size);
    qvz::LzssExpand(stream, n, fast.data());
    Check(qvz::LzssExpandReference(stream, n, plain.data()) == size);
    Check(fast == plain);
}

// The whole-file checksum's sum equal to a byte-at-a-time one, from every start up to 16, with
// the kernel the processor gets and, in turn, each kernel there is.
void SumBothWays(const uint8_t* data, uint32_t size) {
    constexpr qvz::ByteSumKernel kKernels[] = {qvz::ByteSumKernel::Portable,
                                               qvz::ByteSumKernel::Sse2, qvz::ByteSumKernel::Avx2};
    uint32_t plain = 0;
    for (uint32_t k = 0; k < size; ++k) {
        plain += data[k];
    }
    for (uint32_t start = 0; start < 16 && start <= size; ++start) {
        Check(qvz::ByteSum(data + start, size - start) == plain);
        Check(qvz::ByteSumWith(kKernels[start % 3], data + start, size - start) == plain);
        plain -= start < size ? data[start] : 0;
    }
}

void ReadAsImage(const uint8_t* data, uint32_t size) {
    qvz::VerifyFileChecksum(data, size);
    qvz::DataImage image{data, size, 0};
    const uint32_t S = qvz::ReadU32BE(image);
    std::vector<uint8_t> buffer;
    // Names to look for: the empty one, and the first bytes of the file taken as a name.
    const std::string names[] = {
        "", std::string(reinterpret_cast<const char*>(data), size < 6 ? size : 6)};
    for (const std::string& name : names) {
        if (!qvz::FindEntry(image, S + 4, name)) {
            continue;
        }
        const uint32_t D = qvz::ReadU32BE(image);
        const uint32_t at = image.cursor;
        if (qvz::IsCompressed(image, at)) {
            const uint32_t expanded = qvz::GetDecodedSize(image, D);
            Check(image.cursor == at);
            if (expanded > kMaxOutput) {
                continue;
            }
            buffer.assign(expanded, 0);
            uint8_t none = 0;
            const uint32_t cursor = qvz::DecodeEntry(image, expanded ? buffer.data() : &none, D);
            Check(cursor == 0 ? image.cursor == at : cursor == image.cursor && cursor == at + D);
        } else if (D <= kMaxOutput) {
            buffer.assign(D, 0);
            const uint32_t copied = qvz::CopyRaw(image, buffer.data(), D);
            Check(copied == 0 || std::memcmp(buffer.data(), data + at, D) == 0);
        }
    }
}

void RoundTrip(const uint8_t* data, size_t size) {
    if (size > 1024) { // the compressor is slow under coverage; small inputs reach its paths
        return;
    }
    const std::vector<uint8_t> stream = qvz::LzssCompress(data, size);
    const uint32_t n = static_cast<uint32_t>(stream.size());
    Check(qvz::LzssMeasure(stream.data(), n) == size);
    std::vector<uint8_t> out(size);
    qvz::LzssExpand(stream.data(), n, out.data());
    Check(size == 0 || std::memcmp(out.data(), data, size) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) {
        return 0;
    }
    const uint32_t n = static_cast<uint32_t>(size);
    SumBothWays(data, n);
    ReadAsImage(data, n);
    ExpandBothWays(data, n);
    RoundTrip(data, size);
    return 0;
}
