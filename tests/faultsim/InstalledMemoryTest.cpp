/*
 * Compares the memory of a virtual instrument with what a sample's script should have left in it.
 * Tests fill the instrument either by real requests, which count as writes, or by poking bytes
 * straight into memory. Each mismatch comes back as a stretch of addresses on one device. The
 * second test then asks whether a set of excuses covers those stretches completely.
 */
#include "testing/faultsim/InstalledMemory.h"
#include "testing/faultsim/Excuses.h"

#include "protocol/Requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvz {
namespace {

// The bytes run from 0x80 to 0xE3, all different, so a byte taken from the wrong offset shows. All
// have the top bit set, which a MIDI data byte cannot carry as it is.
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
    // One buffer serves all requests, since each is received before the next is built. It must
    // hold the largest of them, the data packet.
    std::vector<uint8_t> m(4096);
    auto send = [&](size_t n) { instrument.Receive(m.data(), n); };
    send(BuildModeOnRequest("", m.data()));
    send(BuildSetDeviceRequest(device, m.data()));
    send(BuildBlockHeaderRequest(address, static_cast<uint32_t>(bytes.size()), m.data()));
    // The callback returns an int, so a data byte 0xFF comes out as 255 and is not mistaken for
    // the -1 that ends the data.
    size_t at = 0;
    send(BuildDataPacket(
        static_cast<uint32_t>(bytes.size()), 0,
        [&] { return at < bytes.size() ? bytes[at++] : -1; }, m.data()));
    send(BuildWriteBlockRequest(m.data()));
}

// Copies n bytes starting at from. There is no range check: from + n must not exceed the size of
// v.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
    return {v.begin() + static_cast<ptrdiff_t>(from), v.begin() + static_cast<ptrdiff_t>(from + n)};
}

TEST(InstalledMemory, ExactlyWhatTheScriptWritesAndNothingElse) {
    SampleFile sample;
    sample.entries.push_back({"e", false, Entry()});
    // Two touching stretches, as one block may write them.
    sample.writes = {{1, 0x10, "e", 5, 20}, {1, 0x24, "e", 50, 10}};
    // The first write puts entry bytes 5 to 24 at 0x10 to 0x23. The second starts at 0x24 with
    // bytes 50 to 59, so together they are 30 bytes without a gap, ending before 0x2E.
    std::vector<uint8_t> both = Slice(Entry(), 5, 20);
    const std::vector<uint8_t> second = Slice(Entry(), 50, 10);
    both.insert(both.end(), second.begin(), second.end());

    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas may capture nothing and get the right bytes as
        // a parameter.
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
             // This is address 0x17, where 0x8C becomes 0x0C: a loss of the top bit alone must be
             // noticed.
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
             // The extra byte lands on 0x2E, the first address the script does not write.
             longer.push_back(0);
             WriteBlock(i, 1, 0x10, longer);
         },
         false},
        {"the right bytes on another device",
         [](VirtualInstrument& i, const std::vector<uint8_t>& b) {
             // With device 1 already right, the stray write to device 2 is the only thing left to
             // find.
             i.Poke(1, 0x10, b);
             WriteBlock(i, 2, 0x10, b);
         },
         false},
        {"nothing at all", [](VirtualInstrument&, const std::vector<uint8_t>&) {}, false},
    };
    for (const Case& c : cases) {
        // A fresh instrument for each case, so no write carries over.
        VirtualInstrument instrument;
        c.act(instrument, both);
        const std::string difference = CompareInstalledMemory(instrument, sample);
        EXPECT_EQ(difference.empty(), c.equal) << c.name << ": " << difference;
    }
}

// Every difference as a stretch of its device, and whether the scopes of the faults that may
// pass unseen cover them all.
TEST(InstalledMemory, DifferencesAreStretchesThatExcusesMustCoverWhole) {
    SampleFile sample;
    sample.entries.push_back({"e", false, Entry()});
    sample.writes = {{1, 0x1000, "e", 0, 100}};
    VirtualInstrument instrument;
    std::vector<uint8_t> wrong = Entry();
    wrong[10] ^= 1;
    wrong[40] ^= 1; // 30 bytes on: the same stretch
    wrong[99] ^= 1; // 59 bytes on: still the same
    WriteBlock(instrument, 1, 0x1000, wrong);
    // The script writes nothing on device 2, so this whole block is a difference.
    WriteBlock(instrument, 2, 0x80, {1, 2, 3});
    const std::vector<MemoryDifference> differences =
        InstalledMemoryDifferences(instrument, sample);
    ASSERT_EQ(differences.size(), 2u);
    EXPECT_EQ(differences[0].device, 1u);
    EXPECT_EQ(differences[0].begin, 0x1000u + 10);
    // The end is one past the last wrong byte: offset 99 gives 100.
    EXPECT_EQ(differences[0].end, 0x1000u + 100);
    EXPECT_EQ(differences[1].device, 2u);
    EXPECT_EQ(differences[1].begin, 0x80u);
    EXPECT_EQ(differences[1].end, 0x83u);
    // The text form reports the first difference only.
    EXPECT_EQ(CompareInstalledMemory(instrument, sample), differences[0].text);

    // This excuse and the next meet at offset 60, inside the first stretch of 10 to 100, so
    // neither covers it alone.
    const Excuse block{Blind::DeviceRequest, "block", {{1, 0x1000, 0x1000 + 60}}};
    const Excuse rest{Blind::StaleReply, "rest", {{1, 0x1000 + 60, 0x1100}}};
    const Excuse elsewhere{Blind::StaleReply, "elsewhere", {{2, 0, 0x100}}};
    const Excuse otherDevice{Blind::AreaTopBits, "other device", {{3, 0, 0x10000}}};
    struct Case {
        const char* what;
        std::vector<Excuse> excuses;
        bool all;
        // Counts the excuses that touch a stretch, even when the whole is not covered: the second
        // case uses two and still fails.
        size_t used;
    };
    const Case cases[] = {
        {"none", {}, false, 0},
        {"part of the first stretch", {block, elsewhere}, false, 2},
        {"both stretches, the first in two pieces", {rest, block, elsewhere, otherDevice}, true, 3},
        {"the right addresses on another device", {otherDevice}, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<const Excuse*> used;
        EXPECT_EQ(AllExcused(differences, c.excuses, used), c.all) << c.what;
        EXPECT_EQ(used.size(), c.used) << c.what;
    }
}

} // namespace
} // namespace qvz
