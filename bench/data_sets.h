#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qvz {

// The data that expansion and checksum figures are measured on, each 16 MiB: no figure may
// rest on one kind of data alone.
enum class DataSet : uint8_t {
    Firmware,    // the samples' firmware-like mix of code, tables, text and erased flash
    MachineCode, // the executable code of this very program and the libraries it runs with
    ZeroHeavy,   // zero bytes with one random byte in fifty
    Random,      // bytes of no pattern: every item a literal
};
inline constexpr DataSet kDataSets[] = {DataSet::Firmware, DataSet::MachineCode, DataSet::ZeroHeavy,
                                        DataSet::Random};
inline constexpr size_t kDataSetBytes = 16u << 20;

std::string_view DataSetName(DataSet set);
// Made once per process.
const std::vector<uint8_t>& DataSetBytes(DataSet set);

} // namespace qvz
