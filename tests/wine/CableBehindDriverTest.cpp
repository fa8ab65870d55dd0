// The faulty cable behind the Windows test driver's ports, as it stands behind the virtual
// ports in the fault simulation: one seam for both.
#include "instrument/VirtualInstrument.h"
#include "protocol/Requests.h"
#include "testing/faultsim/FaultyCable.h"
#include "tests/wine/winevmidi/DriverMessages.h"
#include "tests/wine/winevmidi/VirtualPorts.h"

#include "tests/wine/ClientBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace qvz::vmidi {
namespace {

using Buffer = test::ClientBuffer;

// Sends one model request through the driver's own messages and lets the reply come back over a
// cable with three kinds of fault. The notices gathered in fx then show what a client would have
// seen.
TEST(CableBehindDriver, SplitRepliesShortMessagesAndDeviceChangesReachTheClient) {
    VirtualInstrument instrument("NV10");
    FaultRates rates;
    // The checks at the end need all three faults to strike the single request, so none of these
    // rates can be lowered without risking a miss.
    rates[FaultKind::ReplySplit] = 1000;
    rates[FaultKind::ShortMessage] = 1000;
    rates[FaultKind::DeviceChange] = 1000;
    FaultyCable cable(instrument, 5, rates);
    VirtualPorts ports(cable, PortSetup{});
    Effects fx;
    uint64_t now = 0;
    ports.Start(now, fx);

    constexpr uintptr_t kSize = sizeof(MidiHeader);
    // Opening a port writes its handle here, and the later messages for that port pass it back.
    uintptr_t in = 0;
    uintptr_t out = 0;
    OpenDesc inDesc{0x1111, 0x2222, 0x3333, 0, 0, 0, 0};
    OpenDesc outDesc{0x4444, 0, 0x5555, 0, 0, 0, 0};
    ASSERT_EQ(ports.InMessage(0, kMidmOpen, reinterpret_cast<uintptr_t>(&in),
                              reinterpret_cast<uintptr_t>(&inDesc), 0x00030020, now, fx),
              kMmNoError);
    ASSERT_EQ(ports.OutMessage(0, kModmOpen, reinterpret_cast<uintptr_t>(&out),
                               reinterpret_cast<uintptr_t>(&outDesc), 0, now, fx),
              kMmNoError);
    // A split reply uses up one buffer per piece, and none is added again, so several must be
    // queued beforehand. They have to outlive the notices, which point at their headers.
    std::array<Buffer, 4> buffers;
    for (Buffer& b : buffers) {
        ports.InMessage(0, kMidmPrepare, in, b.Ptr(), kSize, now, fx);
        ASSERT_EQ(ports.InMessage(0, kMidmAddBuffer, in, b.Ptr(), kSize, now, fx), kMmNoError);
    }
    // Input is started before the request goes out, so that the port is already receiving when the
    // reply arrives.
    ports.InMessage(0, kMidmStart, in, 0, 0, now, fx);

    Buffer request;
    // The length is cut from the buffer's full 64 bytes to that of the request, or the unused rest
    // would count as part of the message.
    request.header.dwBufferLength =
        static_cast<uint32_t>(BuildModelRequest(reinterpret_cast<uint8_t*>(request.data.data())));
    ports.OutMessage(0, kModmPrepare, out, request.Ptr(), kSize, now, fx);
    ASSERT_EQ(ports.OutMessage(0, kModmLongData, out, request.Ptr(), kSize, now, fx), kMmNoError);
    // Forgets the effects of opening and sending, so that the checks below see only what RunDue
    // brings.
    fx = {};
    // Time is just a number handed in, so the loop lets 4000 steps of delayed deliveries fall due
    // without sleeping.
    for (now = 1; now <= 4000; ++now) {
        ports.RunDue(now, fx);
    }

    std::vector<uint8_t> answer;
    size_t returned = 0;
    bool shortMessage = false;
    for (const Notice& n : fx.notices) {
        if (n.message == kMimLongData) {
            const auto* header = reinterpret_cast<const MidiHeader*>(n.param1);
            // Only the recorded bytes are joined, since a returned buffer may be filled in part.
            answer.insert(answer.end(), header->lpData, header->lpData + header->dwBytesRecorded);
            ++returned;
        }
        shortMessage = shortMessage || n.message == kMimData || n.message == kMimError ||
                       n.message == kMimMoreData;
    }
    const std::vector<uint8_t> modelReply = {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x00,
                                             0x42, 'N',  'V',  '1',  '0',  0xF7};
    // The joined pieces must equal the whole reply, so a split may neither lose, repeat nor
    // reorder bytes. The model name stands just before the closing F7.
    EXPECT_EQ(answer, modelReply);
    EXPECT_GT(returned, 1u) << "the reply came in pieces";
    EXPECT_TRUE(shortMessage);
    EXPECT_TRUE(fx.deviceChange);
    // The plan names each fault by request and occurrence: model#1 is the first model request, the
    // only one sent here.
    const std::string plan = FormatFaultPlan(cable.Plan());
    for (const char* action : {"model#1:split=", "model#1:short-", "model#1:device-change="}) {
        EXPECT_NE(plan.find(action), std::string::npos) << action << " in " << plan;
    }
}

} // namespace
} // namespace qvz::vmidi
