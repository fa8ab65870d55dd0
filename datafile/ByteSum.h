#pragma once

#include <cstddef>
#include <cstdint>

namespace qvz {

// The sum of `length` bytes modulo 2^32: the data file's whole-file checksum. The fastest
// kernel the processor has, chosen once at the first call.
uint32_t ByteSum(const uint8_t* data, size_t length);

// The kernels, for tests and benchmarks: plain C++ that compilers vectorise; on x86-64 the
// sum of absolute differences against zero with four accumulators, 16 bytes at a time (SSE2,
// which every x86-64 processor has) or 32 (AVX2, where the processor has it).
enum class ByteSumKernel { Portable, Sse2, Avx2 };
bool ByteSumKernelAvailable(ByteSumKernel kernel);
// The kernel ByteSum uses here.
ByteSumKernel ChosenByteSumKernel();
// With a kernel that is not available, the portable one.
uint32_t ByteSumWith(ByteSumKernel kernel, const uint8_t* data, size_t length);

} // namespace qvz
