/*
 * Runs nine checks against one IMidiServices implementation, handed in as a PortUnderTest, and
 * publishes them as a list of named functions. A check opens device 0, in most cases through
 * Client, feeds input with Arrive or sends output, and lets Settle carry out what is pending
 * before it looks at the result. Client's callback turns what the port reports into Seen records,
 * which the checks compare with expected messages, bytes and buffer addresses. Where a notice must
 * come inside a call, as for open, close and reset, the records are read with no Settle in
 * between.
 */
#include "tests/midi/PortRules.h"

#include "tests/midi/ClientBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <span>

namespace qvz::test {
namespace {

// A client of the input port that records each callback, the bytes of a returned buffer
// copied as they were then; it gives nothing back from inside the callback.
class Client {
public:
    // The meaning of param1 depends on the message: the address of the returned MidiHeader for the
    // two long messages, the packed short message for kMimData. The bytes are a copy because a
    // test may queue the same buffer again and have it overwritten.
    struct Seen {
        uint32_t message = 0;
        uintptr_t param1 = 0;
        std::vector<uint8_t> bytes; // kMimLongData, kMimLongError
    };

    explicit Client(IMidiServices& midi) : m_midi(midi) {}

    MmResult Open() {
        // The object's own address travels as the instance value and comes back in the callback,
        // so a Client must stay where it is while its port is open.
        return m_midi.InOpen(&handle, 0, &Client::Callback, reinterpret_cast<uintptr_t>(this));
    }
    // A header must be prepared before it is added. A failed ASSERT leaves only this function, not
    // the test that called it.
    void Queue(ClientBuffer& b) {
        ASSERT_EQ(m_midi.InPrepareHeader(handle, b.Ptr(), kHeaderSize), kMmNoError);
        ASSERT_EQ(m_midi.InAddBuffer(handle, b.Ptr(), kHeaderSize), kMmNoError);
    }
    // Hands out a copy made under the lock, so a test can walk it while callbacks go on. Messages
    // and LongBytes build on it and must not hold m_mutex themselves, since it is not recursive.
    std::vector<Seen> Calls() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    std::vector<uint32_t> Messages() {
        std::vector<uint32_t> messages;
        for (const Seen& s : Calls()) {
            messages.push_back(s.message);
        }
        return messages;
    }
    // The bytes of every returned buffer, in order.
    std::vector<uint8_t> LongBytes() {
        std::vector<uint8_t> bytes;
        for (const Seen& s : Calls()) {
            bytes.insert(bytes.end(), s.bytes.begin(), s.bytes.end());
        }
        return bytes;
    }
    // Called after Ready to drop the open notice, so that index 0 is the first thing the test
    // itself provokes.
    void Clear() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.clear();
    }

    MidiInHandle handle = nullptr;

private:
    // Static, to fit the port's plain function pointer; the instance value leads back to the
    // object. The record is finished before the lock is taken, so the lock covers only the push.
    static void Callback(MidiInHandle, uint32_t message, uintptr_t instance, uintptr_t param1,
                         uintptr_t) {
        auto& client = *reinterpret_cast<Client*>(instance);
        Seen seen{message, param1, {}};
        if (message == kMimLongData || message == kMimLongError) {
            // Only the first dwBytesRecorded bytes belong to the message. A buffer returned empty
            // by a reset has 0 there and gives an empty vector.
            const auto* header = reinterpret_cast<const MidiHeader*>(param1);
            seen.bytes.assign(header->lpData, header->lpData + header->dwBytesRecorded);
        }
        const std::lock_guard<std::mutex> lock(client.m_mutex);
        client.m_seen.push_back(std::move(seen));
    }

    IMidiServices& m_midi;
    // Guards m_seen, which a callback on a driver's thread may extend while the test reads it.
    std::mutex m_mutex;
    std::vector<Seen> m_seen;
};

// Opens `client`, queues `buffers` and, when `start`, starts the input.
void Ready(IMidiServices& midi, Client& client, std::span<ClientBuffer> buffers,
           bool start = true) {
    // Opening leaves a kMimOpen record in the client. The buffers go in before the start, so the
    // first SysEx to arrive already finds one.
    ASSERT_EQ(client.Open(), kMmNoError);
    for (ClientBuffer& b : buffers) {
        client.Queue(b);
    }
    if (start) {
        ASSERT_EQ(midi.InStart(client.handle), kMmNoError);
    }
}

// The message lists are compared right after the calls return, with no Settle, so a notice that
// came later would fail here. The second client shows that device 0 has one holder at a time: its
// open fails until the first has closed, then succeeds.
void OpenAndCloseNoticeInsideTheCalls(PortUnderTest& port) {
    IMidiServices& midi = port.Midi();
    Client client(midi);
    ASSERT_EQ(client.Open(), kMmNoError);
    EXPECT_EQ(client.Messages(), std::vector<uint32_t>{kMimOpen});
    Client other(midi);
    EXPECT_EQ(other.Open(), kMmAllocated);
    EXPECT_EQ(midi.InClose(client.handle), kMmNoError);
    EXPECT_EQ(client.Messages(), (std::vector<uint32_t>{kMimOpen, kMimClose}));
    ASSERT_EQ(other.Open(), kMmNoError) << "the port is free again";
    EXPECT_EQ(midi.InClose(other.handle), kMmNoError);
}

// Walks one header through its states: unprepared, prepared, queued, returned by a reset,
// unprepared again. Each refusal is checked in the state that causes it, so the order of the steps
// is part of the test.
void HeaderRules(PortUnderTest& port) {
    IMidiServices& midi = port.Midi();
    Client client(midi);
    ASSERT_EQ(client.Open(), kMmNoError);
    const MidiInHandle h = client.handle;
    ClientBuffer b;
    EXPECT_EQ(midi.InAddBuffer(h, b.Ptr(), kHeaderSize), kMidiErrUnprepared);
    // Compiled only where the header is not 64 bytes itself; in a build where it is, 64 would be
    // the right size and the call would have to succeed.
    if constexpr (sizeof(MidiHeader) != 64) {
        EXPECT_EQ(midi.InPrepareHeader(h, b.Ptr(), 64), kMmInvalParam) << "a 32-bit header size";
    }
    EXPECT_EQ(midi.InPrepareHeader(h, nullptr, kHeaderSize), kMmInvalParam);
    ASSERT_EQ(midi.InPrepareHeader(h, b.Ptr(), kHeaderSize), kMmNoError);
    EXPECT_TRUE(b.header.dwFlags & kMhdrPrepared);
    ASSERT_EQ(midi.InAddBuffer(h, b.Ptr(), kHeaderSize), kMmNoError);
    // Masking with both flags checks two things at once: the buffer is in the queue, and it is not
    // marked done.
    EXPECT_EQ(b.header.dwFlags & (kMhdrInQueue | kMhdrDone), kMhdrInQueue);
    EXPECT_EQ(midi.InAddBuffer(h, b.Ptr(), kHeaderSize), kMidiErrStillPlaying);
    EXPECT_EQ(midi.InUnprepareHeader(h, b.Ptr(), kHeaderSize), kMidiErrStillPlaying);
    // The reset takes the buffer out of the queue, which is what lets the same unprepare call
    // succeed that was refused just before.
    ASSERT_EQ(midi.InReset(h), kMmNoError);
    EXPECT_EQ(midi.InUnprepareHeader(h, b.Ptr(), kHeaderSize), kMmNoError);
    EXPECT_FALSE(b.header.dwFlags & kMhdrPrepared);
    ClientBuffer empty;
    // A length of zero passes the prepare and is refused only when the buffer is added. Nothing is
    // queued by that, so the close at the end goes through.
    empty.header.dwBufferLength = 0;
    ASSERT_EQ(midi.InPrepareHeader(h, empty.Ptr(), kHeaderSize), kMmNoError);
    EXPECT_EQ(midi.InAddBuffer(h, empty.Ptr(), kHeaderSize), kMmInvalParam);
    EXPECT_EQ(midi.InStart(reinterpret_cast<MidiInHandle>(uintptr_t{999})), kMmInvalHandle);
    EXPECT_EQ(midi.InClose(h), kMmNoError);
}

// SysEx in buffers, one per message or piece, everything else as short messages, real-time
// bytes even from inside a SysEx, a running status across deliveries.
void InputIsCutAsAPortCutsIt(PortUnderTest& port) {
    IMidiServices& midi = port.Midi();
    Client client(midi);
    // Four of the five buffers are used up by the long messages below; the fifth stays queued, so
    // no piece is lost for want of a buffer.
    std::array<ClientBuffer, 5> buffers;
    Ready(midi, client, buffers);
    client.Clear();
    // Gives a whole SysEx, a note message and the start of a second SysEx. Short messages are
    // packed with the status lowest: 90 3C 7F becomes 0x90 + (0x3C << 8) + (0x7F << 16) =
    // 0x7F3C90. The delivery's end returns the started SysEx as F0 03.
    port.Arrive({0xF0, 0x01, 0x02, 0xF7, 0x90, 0x3C, 0x7F, 0xF0, 0x03});
    // F8 is reported at once, while 04 05 F7 is returned only at its F7, so F8 comes first and is
    // missing from the piece. C0 waits for its data byte, which opens the next delivery.
    port.Arrive({0x04, 0xF8, 0x05, 0xF7, 0x3C, 0x00, 0xC0});
    // 05 completes C0. B0 cuts the SysEx F0 06 and is itself a new status; FE leaves that status
    // running, so 09 0A becomes another B0 message. 11 is half a message when F6 comes, and F6
    // ends the running status, which leaves 22 without one.
    port.Arrive({0x05, 0xF0, 0x06, 0xB0, 0x07, 0x08, 0xFE, 0x09, 0x0A, 0x11, 0xF6, 0x22});
    port.Settle();

    struct Expected {
        uint32_t message;
        std::vector<uint8_t> bytes; // kMimLongData
        uint32_t shortMessage;      // kMimData
    };
    const std::vector<Expected> expected = {
        {kMimLongData, {0xF0, 0x01, 0x02, 0xF7}, 0},
        {kMimData, {}, 0x7F3C90},
        {kMimLongData, {0xF0, 0x03}, 0}, // the rest of it comes in the next delivery
        {kMimData, {}, 0xF8},
        {kMimLongData, {0x04, 0x05, 0xF7}, 0}, // a SysEx ends the running status: 3C 00 go
        {kMimData, {}, 0x05C0},
        {kMimLongData, {0xF0, 0x06}, 0}, // cut by a status byte
        {kMimData, {}, 0x0807B0},
        {kMimData, {}, 0xFE},
        {kMimData, {}, 0x0A09B0}, // running status
        {kMimData, {}, 0xF6},     // cuts the half message before it; 0x22 has no status
    };
    const std::vector<Client::Seen> seen = client.Calls();
    ASSERT_EQ(seen.size(), expected.size());
    // Counts only the long messages, so it stays in step with the buffers while i also passes over
    // the short ones.
    size_t buffer = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].message, expected[i].message);
        if (expected[i].message == kMimData) {
            EXPECT_EQ(seen[i].param1, expected[i].shortMessage);
            continue;
        }
        EXPECT_EQ(seen[i].param1, buffers[buffer++].Param()) << "the buffers in queue order";
        EXPECT_EQ(seen[i].bytes, expected[i].bytes);
    }
}

// The message of 100 bytes fills the first buffer with 64 and ends in the second with 36. The
// third must stay queued, and the two pieces joined must give back the message unchanged.
void ASysExLargerThanABufferFillsSeveral(PortUnderTest& port) {
    IMidiServices& midi = port.Midi();
    Client client(midi);
    std::array<ClientBuffer, 3> buffers;
    Ready(midi, client, buffers);
    std::vector<uint8_t> big(100, 0x11);
    big.front() = 0xF0;
    big.back() = 0xF7;
    port.Arrive(big);
    port.Settle();
    EXPECT_EQ(buffers[0].header.dwBytesRecorded, 64u);
    EXPECT_EQ(buffers[1].header.dwBytesRecorded, 36u);
    EXPECT_EQ(buffers[0].header.dwFlags & (kMhdrInQueue | kMhdrDone), kMhdrDone);
    EXPECT_EQ(buffers[2].header.dwFlags & (kMhdrInQueue | kMhdrDone), kMhdrInQueue);
    EXPECT_EQ(client.LongBytes(), big);
}

// What finds no buffer queued has nowhere to go; what comes once one is queued again arrives.
void SysExThatFindsNoBufferIsLost(PortUnderTest& port) {
    IMidiServices& midi = port.Midi();
    Client client(midi);
    ClientBuffer one;
    Ready(midi, client, {&one, 1});
    // The first SysEx takes the only buffer and the second, F0 02 F7, finds none.
    port.Arrive({0xF0, 0x01, 0xF7, 0xF0, 0x02, 0xF7});
    port.Settle();
    // The buffer is still prepared from the first round, so adding it is enough.
    ASSERT_EQ(midi.InAddBuffer(client.handle, one.Ptr(), kHeaderSize), kMmNoError);
    port.Arrive({0xF0, 0x03, 0xF7});
    port.Settle();
    EXPECT_EQ(client.LongBytes(), (std::vector<uint8_t>{0xF0, 0x01, 0xF7, 0xF0, 0x03, 0xF7}));
}

void NothingArrivesWhileTheInputIsNotStarted(PortUnderTest& port) {
    IMidiServices& midi = port.Midi();
    Client client(midi);
    std::array<ClientBuffer, 2> buffers;
    // The buffers are queued but the input is not started, so a missing buffer cannot be the
    // reason that nothing arrives.
    Ready(midi, client, buffers, false);
    port.Arrive({0xF0, 0x01, 0xF7, 0xFE});
    port.Settle();
    ASSERT_EQ(midi.InStart(client.handle), kMmNoError);
    ASSERT_EQ(midi.InStop(client.handle), kMmNoError);
    port.Arrive({0xF0, 0x02, 0xF7, 0xFE});
    port.Settle();
    // One check for both deliveries, before the start and after the stop. It also shows that
    // neither the short message FE got through nor the stop gave back a buffer.
    EXPECT_EQ(client.Messages(), std::vector<uint32_t>{kMimOpen});
    ASSERT_EQ(midi.InStart(client.handle), kMmNoError);
    port.Arrive({0xF0, 0x03, 0xF7});
    port.Settle();
    // Only the third SysEx is there: bytes from the time before the start are dropped, not kept
    // for later.
    EXPECT_EQ(client.LongBytes(), (std::vector<uint8_t>{0xF0, 0x03, 0xF7}));
}

// Inside the call, empty, done, in the order they were queued; a close after it is taken.
void AResetReturnsTheQueuedBuffers(PortUnderTest& port) {
    IMidiServices& midi = port.Midi();
    Client client(midi);
    std::array<ClientBuffer, 2> buffers;
    Ready(midi, client, buffers);
    client.Clear();
    ASSERT_EQ(midi.InReset(client.handle), kMmNoError);
    const std::vector<Client::Seen> seen = client.Calls();
    // The loop below indexes two records, so a wrong count has to end the test here.
    ASSERT_EQ(seen.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(seen[i].message, kMimLongData);
        EXPECT_EQ(seen[i].param1, buffers[i].Param());
        EXPECT_TRUE(seen[i].bytes.empty());
        EXPECT_EQ(buffers[i].header.dwFlags & (kMhdrInQueue | kMhdrDone), kMhdrDone);
    }
    EXPECT_EQ(midi.InClose(client.handle), kMmNoError);
    EXPECT_EQ(client.Messages().back(), kMimClose);
}

// The buffers a close would leave to the port must come back first, through a reset.
void ACloseWithBuffersQueuedIsRefused(PortUnderTest& port) {
    IMidiServices& midi = port.Midi();
    Client client(midi);
    ClientBuffer b;
    Ready(midi, client, {&b, 1}, false);
    client.Clear();
    // Refused as a whole: no notice is sent and the port stays with its client, as the failed open
    // of the other client shows. After the reset the same close succeeds.
    EXPECT_EQ(midi.InClose(client.handle), kMidiErrStillPlaying);
    EXPECT_TRUE(client.Messages().empty()) << "no close notice";
    Client other(midi);
    EXPECT_EQ(other.Open(), kMmAllocated) << "the port is still held";
    ASSERT_EQ(midi.InReset(client.handle), kMmNoError);
    EXPECT_EQ(midi.InClose(client.handle), kMmNoError);
}

// Follows one message out: prepare, send, wait, reset, unprepare, close. Like the input, the
// output admits one opener at a time.
void OutputMessagesReachTheDeviceWhole(PortUnderTest& port) {
    IMidiServices& midi = port.Midi();
    MidiOutHandle out = nullptr;
    ASSERT_EQ(midi.OutOpen(&out, 0), kMmNoError);
    MidiOutHandle second = nullptr;
    EXPECT_EQ(midi.OutOpen(&second, 0), kMmAllocated);
    ClientBuffer b;
    const std::vector<uint8_t> request = {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x00, 0x02, 0xF7};
    std::copy(request.begin(), request.end(), b.data.begin());
    // The header's length decides how much is sent, so it is cut to the 8 bytes of the request;
    // the rest of the buffer stays out of the message.
    b.header.dwBufferLength = static_cast<uint32_t>(request.size());
    EXPECT_EQ(midi.OutLongMsg(out, b.Ptr(), kHeaderSize), kMidiErrUnprepared);
    ASSERT_EQ(midi.OutPrepareHeader(out, b.Ptr(), kHeaderSize), kMmNoError);
    ASSERT_EQ(midi.OutLongMsg(out, b.Ptr(), kHeaderSize), kMmNoError);
    port.Settle();
    EXPECT_TRUE(b.header.dwFlags & kMhdrDone);
    // Exactly one message is expected, so the refused send of the unprepared header must not have
    // reached the device either.
    EXPECT_EQ(port.Received(), std::vector<std::vector<uint8_t>>{request});
    EXPECT_EQ(midi.OutReset(out), kMmNoError);
    EXPECT_EQ(midi.OutUnprepareHeader(out, b.Ptr(), kHeaderSize), kMmNoError);
    EXPECT_EQ(midi.OutClose(out), kMmNoError);
}

} // namespace

// The list is built on the first call, whichever source file makes it, and stays the same object
// afterwards. A rule runs only when it is listed here. The name becomes part of a GoogleTest name,
// so it must be unique and made of letters, digits and underscores.
const std::vector<PortRuleCase>& PortRuleCases() {
    static const std::vector<PortRuleCase> cases = {
        {"OpenAndCloseNoticeInsideTheCalls", OpenAndCloseNoticeInsideTheCalls},
        {"HeaderRules", HeaderRules},
        {"InputIsCutAsAPortCutsIt", InputIsCutAsAPortCutsIt},
        {"ASysExLargerThanABufferFillsSeveral", ASysExLargerThanABufferFillsSeveral},
        {"SysExThatFindsNoBufferIsLost", SysExThatFindsNoBufferIsLost},
        {"NothingArrivesWhileTheInputIsNotStarted", NothingArrivesWhileTheInputIsNotStarted},
        {"AResetReturnsTheQueuedBuffers", AResetReturnsTheQueuedBuffers},
        {"ACloseWithBuffersQueuedIsRefused", ACloseWithBuffersQueuedIsRefused},
        {"OutputMessagesReachTheDeviceWhole", OutputMessagesReachTheDeviceWhole},
    };
    return cases;
}

} // namespace qvz::test
