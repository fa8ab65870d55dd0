// The faulty cable of the fault simulation behind the port model, as the virtual ports and the
// Wine driver both have it: its split replies, short messages and device changes reach the
// client.
#include "instrument/VirtualInstrument.h"
#include "midi/virtual/PortModel.h"
#include "protocol/Requests.h"
#include "testing/faultsim/FaultyCable.h"
#include "tests/midi/ClientBuffer.h"
#include "tests/midi/ModelDriver.h"

#include <gtest/gtest.h>

#include <array>

namespace qvz::test {
namespace {

// One model request goes out through the port model to the cable, and what comes back is read from
// the driver's notices. The calls only gather their outcomes in fx; CarryOut then hands these to
// the driver, and RunUntil lets the reply travel.
TEST(CableBehindPorts, SplitRepliesShortMessagesAndDeviceChangesReachTheClient) {
    VirtualInstrument instrument("NV10");
    FaultRates rates;
    rates[FaultKind::ReplySplit] = 1000;
    rates[FaultKind::ShortMessage] = 1000;
    rates[FaultKind::DeviceChange] = 1000;
    FaultyCable cable(instrument, 5, rates);
    CPortModel ports;
    ports.AddInPort("in");
    ports.AddOutPort("out", 0);
    ModelDriver driver(ports);
    driver.SetPeer(cable);

    uintptr_t in = 0;
    uintptr_t out = 0;
    Effects fx;
    ASSERT_EQ(ports.InOpen(0, {}, in, fx), kMmNoError);
    ASSERT_EQ(ports.OutOpen(0, {}, out, fx), kMmNoError);
    // The whole reply is 12 bytes and would fit in one buffer of 64, so needing more than one
    // shows a split and not a lack of room.
    std::array<ClientBuffer, 4> buffers;
    for (ClientBuffer& b : buffers) {
        ports.InPrepare(in, b.Ptr(), kHeaderSize);
        ASSERT_EQ(ports.InAddBuffer(in, b.Ptr(), kHeaderSize, false), kMmNoError);
    }
    ports.InStart(in, 0, fx);

    ClientBuffer request;
    // The length is cut from the full 64 bytes to the request's own, so that no padding is sent
    // after it.
    request.header.dwBufferLength =
        static_cast<uint32_t>(BuildModelRequest(reinterpret_cast<uint8_t*>(request.data.data())));
    ports.OutPrepare(out, request.Ptr(), kHeaderSize);
    ASSERT_EQ(ports.OutLongMsg(out, request.Ptr(), kHeaderSize, 0, fx), kMmNoError);
    driver.CarryOut(fx);
    // Notices from opening and starting are dropped, so the loop below counts only what arrives
    // during the run.
    driver.notices.clear();
    driver.RunUntil(4000);

    std::vector<uint8_t> answer;
    size_t returned = 0;
    bool shortMessage = false;
    for (const Notice& n : driver.notices) {
        if (n.message == kMimLongData) {
            const auto* header = reinterpret_cast<const MidiHeader*>(n.param1);
            // Only the recorded bytes are joined, in the order of the notices; a buffer that came
            // back empty adds nothing here but still counts as returned.
            answer.insert(answer.end(), header->lpData, header->lpData + header->dwBytesRecorded);
            ++returned;
        }
        shortMessage = shortMessage || n.message == kMimData || n.message == kMimError ||
                       n.message == kMimMoreData;
    }
    // A SysEx message from F0 to F7 that carries the name the instrument was made with, NV10.
    const std::vector<uint8_t> modelReply = {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x00,
                                             0x42, 'N',  'V',  '1',  '0',  0xF7};
    EXPECT_EQ(answer, modelReply);
    EXPECT_GT(returned, 1u) << "the reply came in pieces";
    EXPECT_TRUE(shortMessage);
    EXPECT_GT(driver.deviceChanges, 0);
    const std::string plan = FormatFaultPlan(cable.Plan());
    for (const char* action : {"model#1:split=", "model#1:short-", "model#1:device-change="}) {
        EXPECT_NE(plan.find(action), std::string::npos) << action << " in " << plan;
    }
}

} // namespace
} // namespace qvz::test
