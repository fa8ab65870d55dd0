// The port rules against the port model itself (through the smallest face over it, on one
// thread) and against the virtual ports on a manual clock.
#include "tests/midi/PortRules.h"
#include "midi/InstrumentPortNames.h"
#include "midi/virtual/VirtualMidi.h"
#include "tests/midi/MidiTestSupport.h"
#include "tests/midi/ModelDriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace qvz::test {
namespace {

// The services over a port model: each call the model's, its effects carried out at once.
class ModelServices : public IMidiServices, public PortUnderTest {
public:
    // One port is added in each direction, which makes both of them device 0, the number the rules
    // open.
    ModelServices() {
        m_model.AddInPort(kInPortName);
        m_model.AddOutPort(kOutPortName, 0);
        // Stands in for the driver's side: turns a model notice into a call of the client's
        // function. A target without a callback, such as that of an output opened here, is passed
        // over, and the range check keeps other messages away from a function of the input type.
        m_driver.onNotice = [](const Notice& n) {
            if (n.target.callback != 0 && n.message >= kMimOpen && n.message <= kMimMoreData) {
                reinterpret_cast<MidiInProc>(n.target.callback)(
                    reinterpret_cast<MidiInHandle>(n.handle), n.message, n.target.instance,
                    n.param1, n.param2);
            }
        };
        m_driver.SetPeer(m_peer);
    }

    // PortUnderTest
    IMidiServices& Midi() override { return *this; }
    // The model only notes what should happen in fx; the client hears of it in CarryOut, so its
    // callbacks run before Arrive returns.
    void Arrive(const std::vector<uint8_t>& bytes) override {
        Effects fx;
        m_model.InputNow(0, bytes.data(), bytes.size(), false, m_driver.now, fx);
        m_driver.CarryOut(fx);
    }
    // Moves the driver's clock on by one, which lets it run what falls due by then.
    void Settle() override { m_driver.RunUntil(m_driver.now + 1); }
    std::vector<std::vector<uint8_t>> Received() override { return m_received; }

    // IMidiServices
    uint32_t InGetNumDevs() override { return m_model.InCount(); }
    // The rules open device 0 by number and ask for no capabilities, so this and OutGetDevCaps
    // only refuse.
    MmResult InGetDevCaps(uint32_t, MidiInCaps*) override { return kMmNotSupported; }
    MmResult InOpen(MidiInHandle* handle, uint32_t deviceId, MidiInProc callback,
                    uintptr_t instance) override {
        // Stays 0 when the model sets no id, so a failed open hands back a null handle.
        uintptr_t id = 0;
        const MmResult result = Call([&](Effects& fx) {
            // The callback and instance go into the target as plain integers and come back with
            // the notices, where onNotice casts them to their types again.
            return m_model.InOpen(deviceId, {reinterpret_cast<uintptr_t>(callback), 0, 0, instance},
                                  id, fx);
        });
        *handle = reinterpret_cast<MidiInHandle>(id);
        // The caller's handle is written only after Call has carried out the effects, so the open
        // notice arrives before the caller knows its handle. A callback has to rely on the handle
        // it is passed.
        return result;
    }
    MmResult InStart(MidiInHandle h) override {
        return Call([&](Effects& fx) { return m_model.InStart(Id(h), m_driver.now, fx); });
    }
    MmResult InStop(MidiInHandle h) override {
        return Call([&](Effects& fx) { return m_model.InStop(Id(h), fx); });
    }
    MmResult InReset(MidiInHandle h) override {
        return Call([&](Effects& fx) { return m_model.InReset(Id(h), fx); });
    }
    MmResult InClose(MidiInHandle h) override {
        return Call([&](Effects& fx) { return m_model.InClose(Id(h), m_driver.now, fx); });
    }
    MmResult InPrepareHeader(MidiInHandle h, MidiHeader* header, uint32_t size) override {
        // Preparing, unpreparing and adding a buffer yield no effects in the model, so these calls
        // skip Call and return its answer directly.
        return m_model.InPrepare(Id(h), header, size);
    }
    MmResult InUnprepareHeader(MidiInHandle h, MidiHeader* header, uint32_t size) override {
        return m_model.InUnprepare(Id(h), header, size);
    }
    MmResult InAddBuffer(MidiInHandle h, MidiHeader* header, uint32_t size) override {
        return m_model.InAddBuffer(Id(h), header, size, false);
    }
    uint32_t OutGetNumDevs() override { return m_model.OutCount(); }
    MmResult OutGetDevCaps(uint32_t, MidiOutCaps*) override { return kMmNotSupported; }
    MmResult OutOpen(MidiOutHandle* handle, uint32_t deviceId) override {
        uintptr_t id = 0;
        const MmResult result =
            Call([&](Effects& fx) { return m_model.OutOpen(deviceId, {}, id, fx); });
        *handle = reinterpret_cast<MidiOutHandle>(id);
        return result;
    }
    MmResult OutPrepareHeader(MidiOutHandle h, MidiHeader* header, uint32_t size) override {
        return m_model.OutPrepare(Id(h), header, size);
    }
    MmResult OutUnprepareHeader(MidiOutHandle h, MidiHeader* header, uint32_t size) override {
        return m_model.OutUnprepare(Id(h), header, size);
    }
    MmResult OutLongMsg(MidiOutHandle h, MidiHeader* header, uint32_t size) override {
        return Call(
            [&](Effects& fx) { return m_model.OutLongMsg(Id(h), header, size, m_driver.now, fx); });
    }
    MmResult OutReset(MidiOutHandle h) override {
        return Call([&](Effects& fx) { return m_model.OutReset(Id(h), fx); });
    }
    MmResult OutClose(MidiOutHandle h) override {
        return Call([&](Effects& fx) { return m_model.OutClose(Id(h), fx); });
    }
    // Cut to 32 bits, so it wraps round to 0 as the WinMM clock does.
    uint32_t TimeGetTime() override { return static_cast<uint32_t>(m_driver.now); }
    std::string InErrorText(MmResult result) override { return MmResultText(result); }
    std::string OutErrorText(MmResult result) override { return MmResultText(result); }

private:
    static constexpr MmResult kMmNotSupported = 8;
    // A handle is the model's id in the shape of a pointer. It is only cast back and forth, never
    // followed.
    static uintptr_t Id(void* handle) { return reinterpret_cast<uintptr_t>(handle); }
    // Runs one model call and carries out its effects before returning the result, whether the
    // call succeeded or not. This is what puts the open, close and reset notices inside the
    // caller's own call, as the rules demand.
    MmResult Call(const std::function<MmResult(Effects&)>& call) {
        Effects fx;
        const MmResult result = call(fx);
        m_driver.CarryOut(fx);
        return result;
    }

    // m_driver is initialised with the model and must be declared after it.
    CPortModel m_model;
    ModelDriver m_driver{m_model};
    std::vector<std::vector<uint8_t>> m_received;
    // The bytes are copied into m_received at the hand-over, so the message survives whatever the
    // sender does with its buffer afterwards.
    FunctionPeer m_peer{[this](const uint8_t* bytes, size_t length, PeerLink&) {
        m_received.emplace_back(bytes, bytes + length);
    }};
};

// The virtual ports on a manual clock; the device's bytes arrive on the test's thread.
class VirtualPorts : public PortUnderTest {
public:
    // The peer stands for the device: it answers nothing and only keeps what the output port hands
    // it, one entry per message.
    VirtualPorts() {
        m_midi.SetPeer([this](const uint8_t* bytes, size_t length, PeerLink&) {
            m_received.emplace_back(bytes, bytes + length);
        });
    }
    IMidiServices& Midi() override { return m_midi; }
    void Arrive(const std::vector<uint8_t>& bytes) override {
        m_midi.DeliverNow(CVirtualMidi::kInstrumentIn, bytes.data(), bytes.size());
    }
    // Nothing moves on the manual clock by itself; this step runs the work that is due within it.
    void Settle() override { m_clock.Advance(1); }
    std::vector<std::vector<uint8_t>> Received() override { return m_received; }

private:
    ManualScheduler m_clock;
    // Built with m_clock, so the clock has to be declared first; it is then also destroyed after
    // the ports that use it.
    CVirtualMidi m_midi{m_clock};
    std::vector<std::vector<uint8_t>> m_received;
};

// make builds a new port on each call, so no open handle, queued buffer or received message passes
// from one case to the next.
struct Implementation {
    const char* name;
    std::function<std::unique_ptr<PortUnderTest>()> make;
};

const Implementation kImplementations[] = {
    {"PortModel", [] { return std::make_unique<ModelServices>(); }},
    {"VirtualMidi", [] { return std::make_unique<VirtualPorts>(); }},
};

// The parameter is a pair of indexes, first into kImplementations, then into PortRuleCases().
class PortRulesTest : public ::testing::TestWithParam<std::tuple<size_t, size_t>> {};

// A fatal failure inside a rule ends only that rule function, which is the last thing done here,
// so nothing runs on after it.
TEST_P(PortRulesTest, Holds) {
    const auto [implementation, rule] = GetParam();
    std::unique_ptr<PortUnderTest> port = kImplementations[implementation].make();
    PortRuleCases()[rule].run(*port);
}

// Pairs every implementation with every rule: 2 times 9 gives 18 tests. An entry added to either
// list is picked up without a change here, since both ranges take their end from the list's size.
INSTANTIATE_TEST_SUITE_P(Everywhere, PortRulesTest,
                         ::testing::Combine(::testing::Range<size_t>(0,
                                                                     std::size(kImplementations)),
                                            ::testing::Range<size_t>(0, PortRuleCases().size())),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
                             // Gives names such as PortModel_HeaderRules, so a failure tells the
                             // implementation and the rule without looking up indexes.
                             return std::string(kImplementations[std::get<0>(info.param)].name) +
                                    "_" + PortRuleCases()[std::get<1>(info.param)].name;
                         });

} // namespace
} // namespace qvz::test
