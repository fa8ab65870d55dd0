// What the rawmidi services do with real devices beyond the port rules: input that comes in
// reads of any size, a device that goes away, a device that takes nothing, ports that come and
// go with their paths.
#include "midi/MidiCtrl.h"
#include "midi/rawmidi/FdStream.h"
#include "testing/doubles/RecordingHost.h"
#include "tests/rawmidi/PtyPorts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

namespace qvz::test {
namespace {

constexpr uint32_t kData = 33006;
constexpr uint32_t kError = 33007;

std::vector<uint8_t> SysEx(size_t length, uint8_t seed) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>((seed + i * 7) & 0x7F);
    }
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

// The product's input drained until `count` bytes came (at most 5 s).
std::vector<uint8_t> Drain(CMidiCtrl& ctrl, size_t count) {
    std::vector<uint8_t> bytes;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (bytes.size() < count && std::chrono::steady_clock::now() < until) {
        const int b = ctrl.ReadInByte();
        if (b < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        bytes.push_back(static_cast<uint8_t>(b));
    }
    return bytes;
}

// Replies of several sizes with short and real-time messages among them, written in bursts of
// every size and read in stretches of every size: the product's input gets every SysEx byte,
// and no read finds its buffers short, however fast the reads come.
TEST(RawMidiInput, NoInputIsLostWhateverTheBursts) {
    struct Chunking {
        size_t readBytes;  // at most per read
        size_t writeBytes; // per write at the device's end
    };
    const Chunking chunkings[] = {{1, 1},     {1, SIZE_MAX},   {2, 3},    {3, 7},
                                  {64, 1},    {64, 100},       {4096, 1}, {4096, 5},
                                  {4096, 64}, {4096, SIZE_MAX}};
    std::vector<uint8_t> stream;
    std::vector<uint8_t> sysEx;
    const size_t sizes[] = {8, 13, 64, 5, 120};
    for (size_t i = 0; i < 20; ++i) {
        const std::vector<uint8_t> reply = SysEx(sizes[i % 5], static_cast<uint8_t>(i));
        stream.insert(stream.end(), reply.begin(), reply.end());
        sysEx.insert(sysEx.end(), reply.begin(), reply.end());
        if (i % 3 == 0) {
            stream.push_back(0xF8); // a clock tick between replies
        }
        if (i % 4 == 1) {
            stream.insert(stream.end(), {0x90, 0x3C, 0x7F}); // a note
        }
    }
    for (const Chunking c : chunkings) {
        SCOPED_TRACE("reads of " + std::to_string(c.readBytes) + ", writes of " +
                     (c.writeBytes == SIZE_MAX ? "all" : std::to_string(c.writeBytes)));
        RawMidiSetup setup;
        setup.readBytes = c.readBytes;
        PtyPorts ports(setup);
        ASSERT_TRUE(ports.midi);
        RecordingHost host;
        CMidiCtrl ctrl(*ports.midi, host);
        ASSERT_TRUE(ctrl.OpenInByName(kInPortName, kData, kError));
        ports.Write(stream, c.writeBytes);
        EXPECT_EQ(Drain(ctrl, sysEx.size()), sysEx);
        ASSERT_TRUE(ports.AwaitTaken());
        const PortCounts counts = ports.midi->Counts();
        EXPECT_EQ(counts.lostNoBuffer, 0u);
        EXPECT_EQ(counts.lostPortClosed, 0u);
        EXPECT_EQ(ports.midi->GiveBackWaitsExceeded(), 0u);
        EXPECT_GE(host.PostedCount(kData), 1u);
    }
}

// The pseudo-terminal closed under open ports, as an instrument unplugged: the lists lose the
// ports, the device-change notice comes, a send says the driver is gone, and the ports close
// as ports of a gone device do (no stop, no reset), so that the next open finds nothing.
TEST(RawMidiDevice, AVanishedPortGivesTheErrorsOfAGoneDriver) {
    for (const bool inputOpen : {true, false}) {
        SCOPED_TRACE(inputOpen ? "both ports open" : "the output alone (a write finds it gone)");
        PtyPorts ports;
        ASSERT_TRUE(ports.midi);
        RecordingHost host;
        CMidiCtrl ctrl(*ports.midi, host);
        if (inputOpen) {
            ASSERT_TRUE(ctrl.OpenInByName(kInPortName, kData, kError));
        }
        ASSERT_TRUE(ctrl.OpenOutByName(kOutPortName));
        ports.pty->Close();
        const uint8_t request[] = {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x00, 0x02, 0xF7};
        ctrl.SendSysEx(request, sizeof request);
        EXPECT_EQ(ctrl.LastSendResult(), kMmNoDriver);
        EXPECT_TRUE(ports.AwaitDeviceChanges(1));
        EXPECT_EQ(ports.midi->InGetNumDevs(), 0u);
        EXPECT_EQ(ports.midi->OutGetNumDevs(), 0u);
        host.ClearSleeps();
        ctrl.ClosePorts(CMidiCtrl::kPortIn | CMidiCtrl::kPortOut);
        EXPECT_EQ(host.Sleeps(), (std::vector<uint32_t>{100, 100})) << "no stop pauses";
        EXPECT_FALSE(ctrl.OpenInByName(kInPortName, kData, kError));
        EXPECT_FALSE(ctrl.InOpenReport().named);
        EXPECT_FALSE(ctrl.OpenOutByName(kOutPortName));
    }
}

// A device that reads nothing fills its buffers; the send that finds them full fails once
// the write wait is over, naming why, and the program's thread goes on.
TEST(RawMidiDevice, ADeviceThatTakesNothingFailsTheSendInsteadOfHoldingIt) {
    RawMidiSetup setup;
    setup.writeWait = std::chrono::milliseconds(100);
    PtyPorts ports(setup);
    ASSERT_TRUE(ports.midi);
    IMidiServices& midi = *ports.midi;
    MidiOutHandle out = nullptr;
    ASSERT_EQ(midi.OutOpen(&out, 0), kMmNoError);
    std::vector<char> data(4096, 0x11);
    data.front() = static_cast<char>(0xF0);
    data.back() = static_cast<char>(0xF7);
    MidiHeader header;
    header.lpData = data.data();
    header.dwBufferLength = static_cast<uint32_t>(data.size());
    ASSERT_EQ(midi.OutPrepareHeader(out, &header, kMidiHeaderSize), kMmNoError);
    MmResult result = kMmNoError;
    for (int sent = 0; sent < 1000 && result == kMmNoError; ++sent) {
        result = midi.OutLongMsg(out, &header, kMidiHeaderSize);
    }
    EXPECT_EQ(result, kMmError);
    EXPECT_NE(midi.OutErrorText(result).find("the device took no more bytes for 100 ms"),
              std::string::npos)
        << midi.OutErrorText(result);
    EXPECT_EQ(midi.OutReset(out), kMmNoError);
    EXPECT_EQ(midi.OutClose(out), kMmNoError);
}

// A port on a path is listed while something stands there: a link to the pseudo-terminal
// made, removed and made again. Each change of the lists is one device-change notice (the
// first look gives none); an open handle whose port left answers as a gone driver's; the
// port back is a device anew.
TEST(RawMidiDevice, APortOnAPathComesAndGoesWithIt) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qvz-rawmidi-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path link = dir / "port";
    std::filesystem::remove(link);
    RawMidiSetup setup;
    setup.in = RawPortPick{link.string(), kInPortName};
    setup.out = RawPortPick{link.string(), kOutPortName};
    setup.watchPeriod = std::chrono::hours(1); // looked at by the test alone
    PtyPorts ports(setup);
    ASSERT_TRUE(ports.midi);
    IMidiServices& midi = *ports.midi;
    EXPECT_EQ(midi.InGetNumDevs(), 0u);

    std::filesystem::create_symlink(ports.pty->Path(), link);
    ports.midi->CheckDevices();
    EXPECT_EQ(ports.DeviceChanges(), 1);
    ASSERT_EQ(midi.InGetNumDevs(), 1u);
    ASSERT_EQ(midi.OutGetNumDevs(), 1u);
    MidiInCaps caps;
    ASSERT_EQ(midi.InGetDevCaps(0, &caps), kMmNoError);
    EXPECT_STREQ(caps.szPname, kInPortName);
    MidiInHandle in = nullptr;
    ASSERT_EQ(midi.InOpen(&in, 0, nullptr, 0), kMmNoError);
    ports.midi->CheckDevices();
    EXPECT_EQ(ports.DeviceChanges(), 1) << "nothing changed";

    std::filesystem::remove(link);
    ports.midi->CheckDevices();
    EXPECT_EQ(ports.DeviceChanges(), 2);
    EXPECT_EQ(midi.InGetNumDevs(), 0u);
    EXPECT_EQ(midi.InStop(in), kMmNoDriver);
    EXPECT_EQ(midi.InClose(in), kMmNoError);

    std::filesystem::create_symlink(ports.pty->Path(), link);
    ports.midi->CheckDevices();
    EXPECT_EQ(ports.DeviceChanges(), 3);
    ASSERT_EQ(midi.InOpen(&in, 0, nullptr, 0), kMmNoError);
    EXPECT_EQ(midi.InClose(in), kMmNoError);
    std::filesystem::remove_all(dir);
}

// The system's ports as a test sets them, each opened on a pseudo-terminal of its own.
class FakeSystem : public IRawPortSystem {
public:
    std::vector<RawPortInfo> ListPorts(std::string&) override {
        const std::lock_guard<std::mutex> lock(mutex);
        return ports;
    }
    std::string Signature() override {
        const std::lock_guard<std::mutex> lock(mutex);
        std::string signature;
        for (const RawPortInfo& port : ports) {
            signature += port.id + port.name + port.identity + "\n";
        }
        return signature;
    }
    std::unique_ptr<IRawStream> Open(const std::string& id, RawDirection direction,
                                     RawOpenError& error) override {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto pty = ptys.find(id);
        if (pty == ptys.end()) {
            error = {ENODEV, "no such device: " + id};
            return nullptr;
        }
        return OpenFdStream(pty->second->Path(), direction, error);
    }

    std::mutex mutex;
    std::vector<RawPortInfo> ports;
    std::map<std::string, std::unique_ptr<PtyPair>> ptys;
};

// Without a pick, a direction lists the system's ports by their own names, a new one after
// the others. A device that went away stays out of the lists while the system still lists it
// as it was, and is back once another stands in its place (a replug the lists never saw go).
TEST(RawMidiDevice, TheSystemsPortsComeAndGoByTheirIds) {
    FakeSystem system;
    std::string error;
    auto port = [&](const std::string& id, const std::string& name, const std::string& identity) {
        system.ports.push_back(RawPortInfo{id, name, "card", 1, true, true, identity});
        system.ptys[id] = PtyPair::Open(error);
        ASSERT_TRUE(system.ptys[id]) << error;
    };
    port("hw:1,0,0", "Synth", "a");
    RawMidiSetup setup;
    setup.system = &system;
    setup.watchPeriod = std::chrono::hours(1); // looked at by the test alone
    CRawMidi midi(setup);
    std::atomic<int> changes{0}; // told on the reader's thread too
    midi.SetDeviceChangeListener([&] { ++changes; });
    auto names = [&] {
        std::vector<std::string> found;
        for (uint32_t device = 0; device < midi.InGetNumDevs(); ++device) {
            MidiInCaps caps;
            midi.InGetDevCaps(device, &caps);
            found.push_back(caps.szPname);
        }
        return found;
    };
    EXPECT_EQ(names(), std::vector<std::string>{"Synth"});

    {
        const std::lock_guard<std::mutex> lock(system.mutex);
        port("hw:2,0,0", "NORVAK USB MIDI 1", "b");
    }
    midi.CheckDevices();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"Synth", "NORVAK USB MIDI 1"}));
    MidiInHandle in = nullptr;
    ASSERT_EQ(midi.InOpen(&in, 1, nullptr, 0), kMmNoError);

    system.ptys["hw:2,0,0"]->Close(); // unplugged, and the reader finds it gone
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (midi.InGetNumDevs() != 1 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(names(), std::vector<std::string>{"Synth"});
    EXPECT_EQ(midi.InStop(in), kMmNoDriver);
    EXPECT_EQ(midi.InClose(in), kMmNoError);
    midi.CheckDevices();
    EXPECT_EQ(names(), std::vector<std::string>{"Synth"}) << "listed as it was: still gone";

    {
        const std::lock_guard<std::mutex> lock(system.mutex);
        system.ports[1].identity = "c";
        system.ptys["hw:2,0,0"] = PtyPair::Open(error);
    }
    midi.CheckDevices();
    EXPECT_EQ(names(), (std::vector<std::string>{"Synth", "NORVAK USB MIDI 1"}));
    ASSERT_EQ(midi.InOpen(&in, 1, nullptr, 0), kMmNoError);
    EXPECT_EQ(midi.InClose(in), kMmNoError);
    EXPECT_GE(changes, 3);
}

} // namespace
} // namespace qvz::test
