// The Wine driver's messages as the port model's calls, on the ports its settings describe.
#include "tests/wine/winevmidi/DriverDispatch.h"
#include "tests/wine/winevmidi/DriverMessages.h"

#include "tests/midi/ClientBuffer.h"
#include "tests/midi/ModelDriver.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qvz::vmidi {
namespace {

using test::ClientBuffer;
using test::kHeaderSize;

// One whole system exclusive message, 0xF0 to 0xF7. Its length of eight bytes matters to the last
// test, which works out from it when the peer has the message.
const std::vector<uint8_t> kModelRequest = {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x00, 0x02, 0xF7};

// A driver as winmm talks to it: messages with the open description and the handle it wrote.
class Driver {
public:
    // Both opens start out closed: the constructor only builds the ports from `settings`, ties the
    // peer to them and sets the clock to 1000, so a test must call OpenIn or OpenOut before
    // messages that need a handle.
    explicit Driver(DriverSettings settings = {})
        : ports(MakeDriverPorts(settings, nullptr)), driver(*ports) {
        driver.SetPeer(peer);
        driver.now = 1000;
    }
    MmResult In(uint32_t message, uintptr_t p1 = 0, uintptr_t p2 = 0, uint32_t device = 0) {
        return Message(true, message, inUser, p1, p2, device);
    }
    MmResult Out(uint32_t message, uintptr_t p1 = 0, uintptr_t p2 = 0) {
        return Message(false, message, outUser, p1, p2, 0);
    }
    MmResult Message(bool input, uint32_t message, uintptr_t user, uintptr_t p1, uintptr_t p2,
                     uint32_t device) {
        // Each message gets an empty Effects, and CarryOut acts on it before the result is
        // returned. That is why a test can look at `notices` and `received` straight after a call.
        Effects fx;
        const MmResult result = DispatchDriverMessage(*ports, input, device, message, user, p1,
                                                      p2, driver.now, false, fx);
        driver.CarryOut(fx);
        return result;
    }
    // The open's `user` points at where the handle goes; later messages carry the handle.
    MmResult OpenIn() {
        // The high word of 0x00030020 is 3, which the first test expects back as the notice's
        // target kind. The output open passes 0 instead.
        return Message(true, kMidmOpen, reinterpret_cast<uintptr_t>(&inUser),
                       reinterpret_cast<uintptr_t>(&inDesc), 0x00030020, 0);
    }
    MmResult OpenOut() {
        return Message(false, kModmOpen, reinterpret_cast<uintptr_t>(&outUser),
                       reinterpret_cast<uintptr_t>(&outDesc), 0, 0);
    }
    // Sends from a prepared output buffer that lives as long as the driver.
    MmResult Send(const std::vector<uint8_t>& bytes) {
        // The length is cut to the message before the prepare, so that only these bytes count as
        // the buffer's content. `bytes` must fit in the buffer, as memcpy checks nothing. The
        // prepare's result is dropped; the caller sees that of the long data message.
        sent.header.dwBufferLength = static_cast<uint32_t>(bytes.size());
        std::memcpy(sent.data.data(), bytes.data(), bytes.size());
        Out(kModmPrepare, sent.Param(), kHeaderSize);
        return Out(kModmLongData, sent.Param(), kHeaderSize);
    }

    std::vector<std::vector<uint8_t>> received;
    // The lambda keeps `this`, so a Driver has to stay where it was built.
    FunctionPeer peer{[this](const uint8_t* bytes, size_t length, PeerLink&) {
        received.emplace_back(bytes, bytes + length);
    }};
    // Declared ahead of `driver`, which is built from `*ports`; being destroyed in reverse order,
    // the driver also goes before the ports it refers to.
    std::unique_ptr<CPortModel> ports;
    test::ModelDriver driver;
    uintptr_t inUser = 0;
    uintptr_t outUser = 0;
    // Every value set here differs from the others, so a notice that carried the wrong field would
    // show.
    OpenDesc inDesc{0x1111, 0x2222, 0x3333, 0, 0, 0, 0};
    OpenDesc outDesc{0x4444, 0, 0x5555, 0, 0, 0, 0};
    ClientBuffer sent;
};

TEST(DriverDispatch, AnOpenWritesTheHandleAndItsNoticesGoWhereTheDescriptionSays) {
    Driver d;
    ASSERT_EQ(d.OpenIn(), kMmNoError);
    EXPECT_NE(d.inUser, 0u);
    ASSERT_EQ(d.driver.notices.size(), 1u);
    // `n` refers into `notices`, so it is read before later messages can add to them.
    const Notice& n = d.driver.notices[0];
    EXPECT_EQ(n.message, kMimOpen);
    EXPECT_EQ(n.target.callback, 0x2222u);
    EXPECT_EQ(n.target.kind, 3u) << "the function callback type of CALLBACK_FUNCTION";
    EXPECT_EQ(n.target.handle, 0x1111u);
    EXPECT_EQ(n.target.instance, 0x3333u);
    uintptr_t other = 0;
    EXPECT_EQ(d.Message(true, kMidmOpen, reinterpret_cast<uintptr_t>(&other),
                        reinterpret_cast<uintptr_t>(&d.inDesc), 0, 0),
              kMmAllocated);
    // The port is still open here, so kMmInvalParam rather than kMmAllocated shows that the
    // missing place for the handle is what counts first.
    EXPECT_EQ(d.Message(true, kMidmOpen, 0, reinterpret_cast<uintptr_t>(&d.inDesc), 0, 0),
              kMmInvalParam);

    ClientBuffer b;
    EXPECT_EQ(d.In(kMidmPrepare, b.Param(), kHeaderSize), kMmNoError);
    EXPECT_EQ(d.In(kMidmAddBuffer, b.Param(), kHeaderSize), kMmNoError);
    EXPECT_EQ(d.In(kMidmStart), kMmNoError);
    EXPECT_EQ(d.In(kMidmStop), kMmNoError);
    // The reset has to come before the unprepare and the close: it hands back the queued buffer,
    // and a close with one still queued is refused, as the last test shows.
    EXPECT_EQ(d.In(kMidmReset), kMmNoError);
    EXPECT_EQ(d.driver.notices.back().param1, b.Param()) << "the reset gave the buffer back";
    EXPECT_EQ(d.In(kMidmUnprepare, b.Param(), kHeaderSize), kMmNoError);
    EXPECT_EQ(d.In(kDrvmInit), kMmNoError);
    EXPECT_EQ(d.In(kMidmGetNumDevs), 1u);
    EXPECT_EQ(d.In(kMidmGetDevCaps), kMmNotSupported) << "the shell's own";
    EXPECT_EQ(d.In(0x7777), kMmNotSupported);
    // 999 is no handle that an open wrote.
    EXPECT_EQ(d.Message(true, kMidmStart, 999, 0, 0, 0), kMmInvalHandle);
    EXPECT_EQ(d.In(kMidmClose), kMmNoError);
    EXPECT_EQ(d.driver.notices.back().message, kMimClose);
}

TEST(DriverDispatch, OutputMessagesReachThePeer) {
    Driver d;
    ASSERT_EQ(d.OpenOut(), kMmNoError);
    EXPECT_EQ(d.driver.notices.back().message, kMomOpen);
    EXPECT_EQ(d.driver.notices.back().target.instance, 0x5555u);
    EXPECT_EQ(d.Out(kModmData, 0x90), kMmNoError) << "short messages go nowhere";
    ASSERT_EQ(d.Send(kModelRequest), kMmNoError);
    // Exactly one entry also proves that the short message above did not reach the peer. With the
    // default settings the long one arrives without the clock being moved.
    EXPECT_EQ(d.received, std::vector<std::vector<uint8_t>>{kModelRequest});
    EXPECT_EQ(d.driver.notices.back().message, kMomDone);
    EXPECT_EQ(d.Out(kModmReset), kMmNoError);
    EXPECT_EQ(d.Out(kModmUnprepare, d.sent.Param(), kHeaderSize), kMmNoError);
    EXPECT_EQ(d.Out(kModmClose), kMmNoError);
    EXPECT_EQ(d.driver.notices.back().message, kMomClose);
}

struct PortsCase {
    bool in;
    bool out;
};

class PresentPortsTest : public ::testing::TestWithParam<PortsCase> {};

TEST_P(PresentPortsTest, OnlyPresentPortsAreCountedAndOpened) {
    DriverSettings settings;
    settings.inPresent = GetParam().in;
    settings.outPresent = GetParam().out;
    Driver d(settings);
    EXPECT_EQ(d.In(kMidmGetNumDevs), GetParam().in ? 1u : 0u);
    EXPECT_EQ(d.Out(kModmGetNumDevs), GetParam().out ? 1u : 0u);
    // Compares success with presence, so an absent port must fail to open, whatever the error
    // code.
    EXPECT_EQ(d.OpenIn() == kMmNoError, GetParam().in);
    EXPECT_EQ(d.OpenOut() == kMmNoError, GetParam().out);
    std::string name;
    EXPECT_EQ(d.ports->OutName(0, name) == kMmNoError, GetParam().out);
    // Index 1 is refused in all four cases, since there is at most one input port.
    EXPECT_EQ(d.ports->InName(1, name), kMmBadDeviceId);
}

INSTANTIATE_TEST_SUITE_P(Settings, PresentPortsTest,
                         ::testing::Values(PortsCase{true, true}, PortsCase{true, false},
                                           PortsCase{false, true}, PortsCase{false, false}));

// As Wine needs it: a refused close lets the port go, the peer gets a message once it has left,
// the close notice comes as late as the settings say.
TEST(DriverDispatch, TheSettingsPortsBehaveAsWineNeedsThem) {
    DriverSettings settings;
    settings.sendMicrosPerByte = 1000;
    settings.closeNoticeDelayMs = 300;
    Driver d(settings);
    ASSERT_EQ(d.OpenIn(), kMmNoError);
    ClientBuffer b;
    d.In(kMidmPrepare, b.Param(), kHeaderSize);
    d.In(kMidmAddBuffer, b.Param(), kHeaderSize);
    EXPECT_EQ(d.In(kMidmClose), kMidiErrStillPlaying);
    EXPECT_EQ(d.ports->Counts().closedWithQueuedBuffers, 1u);
    // This second open writes its handle over the one in `inUser`, so the close below speaks for
    // the new open.
    ASSERT_EQ(d.OpenIn(), kMmNoError) << "the port is free again";
    // Emptied so that the list compared below can hold only the close notice.
    d.driver.notices.clear();
    ASSERT_EQ(d.In(kMidmClose), kMmNoError);
    EXPECT_TRUE(d.driver.notices.empty());
    // The close was made at 1000 and the delay is 300 ms, so the notice is due at 1300.
    d.driver.RunUntil(1300);
    EXPECT_EQ(d.driver.Messages(), std::vector<uint32_t>{kMimClose});

    ASSERT_EQ(d.OpenOut(), kMmNoError);
    d.Send(kModelRequest);
    EXPECT_TRUE(d.received.empty());
    // The clock stands at 1300 when the send starts; eight bytes at 1000 microseconds each take 8
    // ms, so the peer has the message at 1308 and nothing before the clock moves.
    d.driver.RunUntil(1308);
    EXPECT_EQ(d.received, std::vector<std::vector<uint8_t>>{kModelRequest});
}

} // namespace
} // namespace qvz::vmidi
