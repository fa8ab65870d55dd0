/*
 * Builds the benchmark inputs in memory and hands them out by reference. DataSetBytes makes all
 * four on its first call and keeps them, so that call bears the whole cost and belongs outside any
 * timed section.
 */
#include "bench/data_sets.h"

#include "testing/samples/SampleData.h"

#include <link.h>

#include <algorithm>
#include <random>

namespace qvz {

namespace {

// The executable segments of every object loaded into this process, in load order.
int AppendCode(dl_phdr_info* info, size_t, void* out) {
    auto& code = *static_cast<std::vector<uint8_t>*>(out);
    for (int k = 0; k < info->dlpi_phnum; ++k) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[k];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0) {
            // The header holds the address the object was linked for; adding dlpi_addr, its load
            // offset, gives the place in memory.
            const auto* begin = reinterpret_cast<const uint8_t*>(info->dlpi_addr + segment.p_vaddr);
            code.insert(code.end(), begin, begin + segment.p_memsz);
        }
    }
    // Zero lets dl_iterate_phdr go on to the next object; any other value would end the walk.
    return 0;
}

std::vector<uint8_t> MachineCode() {
    std::vector<uint8_t> code;
    dl_iterate_phdr(AppendCode, &code);
    std::vector<uint8_t> out;
    out.reserve(kDataSetBytes);
    // Repeats the code until the set is full and cuts the last copy: 6 MiB of code goes in as 6, 6
    // and 4. The empty test prevents an endless loop.
    while (!code.empty() && out.size() < kDataSetBytes) {
        out.insert(out.end(), code.begin(),
                   code.begin() +
                       static_cast<ptrdiff_t>(std::min(code.size(), kDataSetBytes - out.size())));
    }
    return out;
}

std::vector<uint8_t> ZeroHeavy() {
    // A fixed seed gives the same bytes in every run, which keeps results comparable.
    std::mt19937 rng(50);
    std::vector<uint8_t> out(kDataSetBytes, 0);
    for (uint8_t& b : out) {
        if (rng() % 50 == 0) {
            b = static_cast<uint8_t>(rng());
        }
    }
    return out;
}

std::vector<uint8_t> Random() {
    std::mt19937 rng(256);
    std::vector<uint8_t> out(kDataSetBytes);
    for (uint8_t& b : out) {
        b = static_cast<uint8_t>(rng());
    }
    return out;
}

} // namespace

std::string_view DataSetName(DataSet set) {
    switch (set) {
    case DataSet::Firmware:
        return "firmware";
    case DataSet::MachineCode:
        return "machine_code";
    case DataSet::ZeroHeavy:
        return "zero_heavy";
    case DataSet::Random:
        return "random";
    }
    return "?";
}

const std::vector<uint8_t>& DataSetBytes(DataSet set) {
    // The order must follow the enumerators, whose values are the indexes: Random is 3, the last.
    static const std::vector<uint8_t> sets[] = {MakeFirmware(2024, kDataSetBytes), MachineCode(),
                                                ZeroHeavy(), Random()};
    return sets[static_cast<size_t>(set)];
}

} // namespace qvz
