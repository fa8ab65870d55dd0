#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qvz {

// Realistic data files for tests and demos, made deterministically from a seed.
struct SampleOptions {
    uint64_t seed = 1;
    uint32_t entryKiB = 64; // typical size of an entry; each varies around it
    uint32_t bigMiB = 0;    // above 0: `bigFile` also carries a compressed entry of this size
    std::string bigFile = "NV5X.qvz";
};

struct SampleEntry {
    std::string name; // as stored; the script opens it in other letter case
    bool compressed = false;
    std::vector<uint8_t> data; // the bytes the instrument receives
};

struct SampleDevice {
    uint32_t number = 0;
    std::string name;
};

// One stretch of instrument memory the script writes: `length` bytes of the entry from
// `offset` on, at `address` of `device`.
struct SampleWrite {
    uint32_t device = 0;
    uint32_t address = 0;
    std::string entry;
    uint32_t offset = 0;
    uint32_t length = 0;
};

struct SampleFile {
    std::string fileName;
    std::vector<std::string> models;
    std::string keyword;
    std::string script; // CR LF lines
    std::vector<SampleEntry> entries;
    std::vector<SampleDevice> devices;
    std::vector<SampleWrite> writes; // in script order
};

struct MemorySegment {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
};

// Firmware-like bytes: code, tables, zero and erased runs, text and noise.
std::vector<uint8_t> MakeFirmware(uint64_t seed, size_t size);

// The sample for one data file name of the model table.
SampleFile MakeSample(const std::string& fileName, const SampleOptions& options);

// One sample for each data file name of the model table.
std::vector<SampleFile> MakeSamples(const SampleOptions& options);

// The data file itself.
std::vector<uint8_t> PackSample(const SampleFile& sample);

// The instrument memory after a complete install: per device, sorted non-overlapping segments.
std::map<uint32_t, std::vector<MemorySegment>> ExpectedMemory(const SampleFile& sample);

// What a test checks memory against: models, keyword, entries, and per device the writes with
// their entry, offset, length and CRC-32 (JSON).
std::string ExpectJson(const SampleFile& sample);

const SampleEntry* FindSampleEntry(const SampleFile& sample, const std::string& name);

} // namespace qvz
