#include "testing/faultsim/InstalledMemory.h"

#include "protocol/Requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvz {
namespace {

std::vector<uint8_t> Entry() {
    std::vector<uint8_t> bytes(100);
    for (size_t k = 0; k < bytes.size(); ++k) {
        bytes[k] = static_cast<uint8_t>(0x80 + k);
    }
    return bytes;
}

// Writes a block as the installer would: header, one packet, write block.
void WriteBlock(VirtualInstrument& instrument, uint8_t device, uint32_t address,
                const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> m(4096);
    auto send = [&](size_t n) { instrument.Receive(m.data(), n); };
    send(BuildModeOnRequest("", m.data()));
    send(BuildSetDeviceRequest(device, m.data()));
    send(BuildBlockHeaderRequest(address, static_cast<uint32_t>(bytes.size()), m.data()));
    size_t at = 0;
    send(BuildDataPacket(
        static_cast<uint32_t>(bytes.size()), 0,
        [&] { return at < bytes.size() ? bytes[at++] : -1; }, m.data()));
    send(BuildWriteBlockRequest(m.data()));
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
    return {v.begin() + static_cast<ptrdiff_t>(from), v.begin() + static_cast<ptrdiff_t>(from + n)};
}

TEST(InstalledMemory, ExactlyWhatTheScriptWritesAndNothingElse) {
    SampleFile sample;
    sample.entries.push_back({"e", false, Entry()});
    // Two touching stretches, as one block may write them.
    sample.writes = {{1, 0x10, "e", 5, 20}, {1, 0x24, "e", 50, 10}};
    std::vector<uint8_t> both = Slice(Entry(), 5, 20);
    const std::vector<uint8_t> second = Slice(Entry(), 50, 10);
    both.insert(both.end(), second.begin(), second.end());

    struct Case {
        const char* name;
        void (*act)(VirtualInstrument&, const std::vector<uint8_t>&);
        bool equal;
    };
    const Case cases[] = {
        {"one block over both",
         [](VirtualInstrument& i, const std::vector<uint8_t>& b) { WriteBlock(i, 1, 0x10, b); },
         true},
        {"held already, nothing written",
         [](VirtualInstrument& i, const std::vector<uint8_t>& b) { i.Poke(1, 0x10, b); }, true},
        {"one byte wrong",
         [](VirtualInstrument& i, const std::vector<uint8_t>& b) {
             std::vector<uint8_t> wrong = b;
             wrong[7] ^= 0x80;
             WriteBlock(i, 1, 0x10, wrong);
         },
         false},
        {"a block more elsewhere",
         [](VirtualInstrument& i, const std::vector<uint8_t>& b) {
             WriteBlock(i, 1, 0x10, b);
             WriteBlock(i, 1, 0x200, {1, 2, 3});
         },
         false},
        {"a block one byte too long",
         [](VirtualInstrument& i, const std::vector<uint8_t>& b) {
             std::vector<uint8_t> longer = b;
             longer.push_back(0);
             WriteBlock(i, 1, 0x10, longer);
         },
         false},
        {"the right bytes on another device",
         [](VirtualInstrument& i, const std::vector<uint8_t>& b) {
             i.Poke(1, 0x10, b);
             WriteBlock(i, 2, 0x10, b);
         },
         false},
        {"nothing at all", [](VirtualInstrument&, const std::vector<uint8_t>&) {}, false},
    };
    for (const Case& c : cases) {
        VirtualInstrument instrument;
        c.act(instrument, both);
        const std::string difference = CompareInstalledMemory(instrument, sample);
        EXPECT_EQ(difference.empty(), c.equal) << c.name << ": " << difference;
    }
}

} // namespace
} // namespace qvz
