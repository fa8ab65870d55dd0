/*
 * Runs whole installs against a simulated instrument and judges them from both ends. A test packs
 * script lines and entries into a data file with WriteDataFile, lets RunInstall work through it,
 * and then reads the recorded boxes, statuses, bar moves and sent messages as well as the
 * instrument's memory. The data file has to be written before the run, and the recordings describe
 * a whole run only once it has returned. Numbers in the script lines are hexadecimal, so a block
 * size of 1000 means 4096 bytes. Each block travels as a header, its packets, a write request and
 * a checksum request, and most expected counts follow from that.
 */
#include "InstallFixture.h"

#include "protocol/SevenBit.h"

#include <tuple>

namespace qvz::test {
namespace {

// Every transfer command over plain and compressed entries, on two devices.
TEST_F(InstallTest, InstallsPlainAndCompressedEntriesWhereTheScriptPutsThem) {
    // The three entries have different seeds and sizes, so bytes taken from the wrong slot show up
    // in the memory comparison. 0x2345 is no multiple of the block size 0x800, which gives the
    // compressed entry a short last block.
    const std::vector<uint8_t> main = Pattern(0x1000, 1);
    const std::vector<uint8_t> packed = Pattern(0x2345, 2);
    const std::vector<uint8_t> example = Pattern(10240, 3);
    // The lines mix forms the parser has to accept: a comment, an empty line, quoted names, a name
    // in capitals with blanks around it, and slot numbers with a leading zero. Slots 0 and 1 are
    // filled before the second SET_UPDATE_DEVICE and still serve the lines after it, so changing
    // the device must not drop loaded data.
    WriteDataFile({"# QVZ update", "KEYWORD,\"QVZ UPDATE\"", "SET_UPDATE_MODE_ON", "UP_BAUDRATE",
                   "MODEL_NAME,NV10", "SET_UPDATE_DEVICE,01,MAIN",
                   "OPEN_DATA_FILE,00,\"Main Data\"", "OPEN_DATA_FILE,01, PACKED.BIN ",
                   "OPEN_DATA_FILE,02,example", "UPDATE_BLOCK,200000,100,00,0",
                   "UPDATE_DEVICE,10000,1000,02", "", "SET_UPDATE_DEVICE,02,SUB",
                   "UPDATE_DEVICE,30000,800,01,10", "UPDATE_AREA,50000,400,FF,20,500",
                   "RESET_BAUDRATE", "SET_UPDATE_MODE_OFF"},
                  {{"Main Data", main},
                   {"packed.bin", MakeCompressedEntry("packed.bin", packed.data(), packed.size())},
                   {"example", example}});

    // The simulated instrument is told the keyword without the quotes that the KEYWORD line
    // carries, since the quotes are removed before it is sent.
    const RigResult result =
        RunInstall("", [](VirtualInstrument& vi) { vi.SetExpectedKeyword("QVZ UPDATE"); });
    ASSERT_EQ(result.outcome, RigOutcome::Completed);

    // What the person saw: the completion box and nothing else after the notices.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kCompletedBox});
    EXPECT_EQ(LastBox()->icon, BoxIcon::Information);
    EXPECT_EQ(Of(SimEventKind::End).back()->reason, EndReason::Closed);
    // The list is compared as a whole, so it also shows which steps are silent: after the last
    // block neither RESET_BAUDRATE nor SET_UPDATE_MODE_OFF adds a status text.
    std::vector<std::string> expected = {"", // the empty status line of the opening
                                         "Start QVZ Install.",
                                         "Request Model Name.",
                                         "Receive  Model Name.",
                                         "Data File Open.",
                                         "Data File Open. -> OK!",
                                         "Change UpDate Mode.",
                                         "Change UpDate Mode. -> OK!"};
    // Blocks per transfer line, in script order. UPDATE_BLOCK sends one. UPDATE_DEVICE splits
    // 10240 bytes by 0x1000 into 4096, 4096 and 2048. The compressed entry has 0x2345 - 0x10 =
    // 9013 bytes left, which by 0x800 is four full blocks and one of 821. UPDATE_AREA splits 0x500
    // into 0x400 and 0x100.
    const int blocks = 1 + 3 + 5 + 2;
    for (int i = 0; i < blocks; ++i) {
        expected.insert(expected.end(), {"Data Upload.", "Write Block.", "Block Check SUM OK."});
    }
    EXPECT_EQ(Statuses(), expected);

    // What went over the wire.
    const std::vector<Sent> modeOn = Sends(RequestKind::ModeOn);
    // The size is asserted, not just expected, because the next line reads element 0.
    ASSERT_EQ(modeOn.size(), 1u);
    // The keyword text starts at byte 7 and runs up to the message's last byte, which is not part
    // of it.
    EXPECT_EQ(std::string(modeOn[0].bytes.begin() + 7, modeOn[0].bytes.end() - 1), "QVZ UPDATE");
    EXPECT_EQ(Instrument().RequestCount(RequestKind::Header), 11u);
    // Only the two 4096-byte blocks need a second packet, since a packet carries at most 2450
    // bytes. The three blocks of the example entry therefore take 2 + 2 + 1 packets, and the other
    // blocks take one each.
    EXPECT_EQ(Instrument().RequestCount(RequestKind::Packet), 1u + 5 + 5 + 2);
    EXPECT_EQ(Instrument().RequestCount(RequestKind::Write), 11u);
    EXPECT_EQ(Instrument().RequestCount(RequestKind::Sum), 11u);
    const std::vector<RequestKind> kinds = SendKinds();
    // Guards the iterator arithmetic below, which steps back three elements from the end.
    ASSERT_GE(kinds.size(), 4u);
    EXPECT_EQ(kinds.front(), RequestKind::Model);
    // The script holds a single RESET_BAUDRATE, and its last line is SET_UPDATE_MODE_OFF. The
    // final baud reset is thus sent after the script's own lines are done.
    EXPECT_EQ(std::vector<RequestKind>(kinds.end() - 3, kinds.end()),
              (std::vector<RequestKind>{RequestKind::BaudReset, RequestKind::ModeOff,
                                        RequestKind::BaudReset}));

    // The instrument's memory afterwards: each stretch where its line put it, nothing else.
    EXPECT_EQ(Instrument().Read(1, 0x200000, 0x100), Slice(main, 0, 0x100));
    EXPECT_EQ(Instrument().Read(1, 0x10000, example.size()), example);
    // Reading back only proves that the expected bytes arrived. The list of written ranges also
    // catches a stray write elsewhere. The end of a range is exclusive: 0x100 bytes at 0x200000
    // give 0x200100.
    EXPECT_EQ(Instrument().WrittenRanges(1),
              (std::vector<ByteRange>{{0x10000, 0x10000 + 10240}, {0x200000, 0x200100}}));
    EXPECT_EQ(Instrument().Read(2, 0x30000, packed.size() - 0x10), Slice(packed, 0x10, 0x2335));
    // UPDATE_AREA has no slot argument and takes its bytes from slot 0, here from offset 0x20 on.
    // The FF in its third place has no effect on the result.
    EXPECT_EQ(Instrument().Read(2, 0x50000, 0x500), Slice(main, 0x20, 0x500));
    EXPECT_EQ(Instrument().WrittenRanges(2),
              (std::vector<ByteRange>{{0x30000, 0x30000 + 0x2335}, {0x50000, 0x50500}}));

    // The All bar ran over the whole script and was reset at the end.
    const auto all = BarOps(kIdAllBar);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back()->op, BarOp::Pos);
    EXPECT_EQ(all.back()->value, 0);
}

// Slot 2 of 10240 bytes, UPDATE_DEVICE 10000,1000,2: three blocks, five packets.
TEST_F(InstallTest, TheWorkedExampleGoesOverTheWireBlockByBlock) {
    const std::vector<uint8_t> example = Pattern(10240, 7);
    // Kept in a variable because the expected range of the All bar is computed from these same
    // lines further down.
    const std::vector<std::string> lines = {"SET_UPDATE_MODE_ON", "OPEN_DATA_FILE,2,example",
                                            "UPDATE_DEVICE,10000,1000,2", "SET_UPDATE_MODE_OFF"};
    WriteDataFile(lines, {{"example", example}});
    ASSERT_EQ(RunInstall().outcome, RigOutcome::Completed);

    struct Step {
        RequestKind kind;
        uint32_t a, b; // header and sum: address, length; packet: count, offset
    };
    // A block of 4096 bytes is cut into 2450 and 1646, and the last block of 2048 fits one packet.
    // The packet offset counts from the start of its block, so it returns to 0 with each header,
    // while the address grows by 0x1000.
    const std::vector<Step> expected = {
        {RequestKind::Header, 0x10000, 4096}, {RequestKind::Packet, 2450, 0},
        {RequestKind::Packet, 1646, 2450},    {RequestKind::Write, 0, 0},
        {RequestKind::Sum, 0x10000, 4096},    {RequestKind::Header, 0x11000, 4096},
        {RequestKind::Packet, 2450, 0},       {RequestKind::Packet, 1646, 2450},
        {RequestKind::Write, 0, 0},           {RequestKind::Sum, 0x11000, 4096},
        {RequestKind::Header, 0x12000, 2048}, {RequestKind::Packet, 2048, 0},
        {RequestKind::Write, 0, 0},           {RequestKind::Sum, 0x12000, 2048},
    };
    std::vector<Sent> transfer;
    for (const Sent& s : Sends()) {
        if (s.kind == RequestKind::Header || s.kind == RequestKind::Packet ||
            s.kind == RequestKind::Write || s.kind == RequestKind::Sum) {
            transfer.push_back(s);
        }
    }
    // Both lists are indexed together below, so a difference in length has to end the test here.
    ASSERT_EQ(transfer.size(), expected.size());
    // Position in the whole entry. It keeps growing over all blocks, unlike the offset inside the
    // packets.
    size_t dataOffset = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const Sent& s = transfer[i];
        ASSERT_EQ(s.kind, expected[i].kind) << "message " << i;
        if (s.kind == RequestKind::Header || s.kind == RequestKind::Sum) {
            // Address and length are eight hex digits each and follow one another: 7 + 8 = 15, and
            // 15 + 8 = 23 is where a checksum request carries its sum.
            EXPECT_EQ(s.Hex(7, 8), expected[i].a) << "message " << i;
            EXPECT_EQ(s.Hex(15, 8), expected[i].b) << "message " << i;
        }
        if (s.kind == RequestKind::Sum) {
            uint32_t sum = 0;
            for (uint32_t k = 0; k < expected[i].b; ++k) {
                // The block's packets have already moved dataOffset past it, so the block begins
                // its own length further back. For the last block that is 10240 - 2048 = 8192.
                sum += example[dataOffset - expected[i].b + k];
            }
            // The sum is sent as four hex digits, so only its low 16 bits are compared.
            EXPECT_EQ(s.Hex(23, 4), sum & 0xFFFF) << "message " << i;
        }
        if (s.kind == RequestKind::Packet) {
            const uint32_t n = expected[i].a;
            EXPECT_EQ(s.Hex(7, 4), n) << "message " << i;
            EXPECT_EQ(s.Hex(11, 8), expected[i].b) << "message " << i;
            // Packing adds one byte for each group of up to seven, and 21 bytes frame the data.
            // For 2450 bytes that makes 21 + 2450 + 350 = 2821, and for 1646 it is 21 + 1646 + 236
            // = 1903. It is an assertion because the unpacking below relies on this size.
            ASSERT_EQ(s.bytes.size(), 21 + n + (n + 6) / 7) << "message " << i;
            std::vector<uint8_t> carried(n);
            // The packed data begins at byte 19 and stops before the last two bytes, which
            // together are the 21 counted above.
            EXPECT_EQ(Unpack7(s.bytes.data() + 19, s.bytes.size() - 21, carried.data(), n), n);
            EXPECT_EQ(carried, Slice(example, dataOffset, n)) << "message " << i;
            dataOffset += n;
        }
    }
    EXPECT_EQ(Instrument().Read(0, 0x10000, example.size()), example);

    // The Data bar: its range, one step of 2450 per packet, and back to 0 at the end.
    std::vector<std::tuple<BarOp, int32_t>> data;
    for (const SimEvent* e : BarOps(kIdDataBar)) {
        data.emplace_back(e->op, e->op == BarOp::Range ? e->hi : e->value);
    }
    // The bar advances by 2450 even for the packets of 1646 and 2048 bytes, so five packets add up
    // to 12250 and pass the upper bound of 10241. The bar is set up again after the last packet
    // and then put to 0.
    const std::vector<std::tuple<BarOp, int32_t>> expectedData = {
        {BarOp::Range, 10241}, {BarOp::Step, 1},     {BarOp::Pos, 0},      {BarOp::Delta, 2450},
        {BarOp::Delta, 2450},  {BarOp::Delta, 2450}, {BarOp::Delta, 2450}, {BarOp::Delta, 2450},
        {BarOp::Range, 10241}, {BarOp::Step, 1},     {BarOp::Pos, 0},      {BarOp::Pos, 0}};
    EXPECT_EQ(data, expectedData);
    // The tuples above hold only the upper bound, so the lower one is checked separately.
    for (const SimEvent* e : BarOps(kIdDataBar)) {
        EXPECT_EQ(e->lo, 0);
    }

    // The All bar: from 1 to the script's length (its last line end trimmed).
    size_t scriptLength = 0;
    // Each line counts with two characters of line end, and the last pair is taken off again: 87
    // characters + 8 - 2 = 93 for these four lines.
    for (const std::string& line : lines) {
        scriptLength += line.size() + 2;
    }
    scriptLength -= 2;
    std::vector<std::pair<int32_t, int32_t>> allRanges;
    for (const SimEvent* e : BarOps(kIdAllBar)) {
        if (e->op == BarOp::Range) {
            allRanges.emplace_back(e->lo, e->hi);
        }
    }
    // A list with one element also proves that the range is set just once in the run.
    EXPECT_EQ(allRanges,
              (std::vector<std::pair<int32_t, int32_t>>{{1, static_cast<int32_t>(scriptLength)}}));
}

// Checks counts and addresses at a size where small errors add up. The image of 0x1000000 bytes
// gives 256 blocks of 0x10000. Each block needs 27 packets, since 26 * 2450 = 63700 leaves 1836
// bytes for one more.
TEST_F(InstallTest, InstallsSixteenMebibytesWithMemoryEqual) {
    const std::vector<uint8_t> image = Pattern(16u << 20, 16);
    WriteDataFile({"SET_UPDATE_MODE_ON", "UP_BAUDRATE", "SET_UPDATE_DEVICE,3,FLASH",
                   "OPEN_DATA_FILE,0,image", "UPDATE_DEVICE,1000000,10000,0", "RESET_BAUDRATE",
                   "SET_UPDATE_MODE_OFF"},
                  {{"image", image}});
    ASSERT_EQ(RunInstall().outcome, RigOutcome::Completed);
    EXPECT_EQ(Instrument().RequestCount(RequestKind::Header), 256u);
    EXPECT_EQ(Instrument().RequestCount(RequestKind::Packet), 256u * 27);
    // Compared as a single bool, so a failure does not print bytes of the image.
    EXPECT_TRUE(Instrument().Read(3, 0x1000000, image.size()) == image);
    EXPECT_EQ(Instrument().WrittenRanges(3),
              (std::vector<ByteRange>{{0x1000000, 0x1000000 + image.size()}}));
}

} // namespace
} // namespace qvz::test
