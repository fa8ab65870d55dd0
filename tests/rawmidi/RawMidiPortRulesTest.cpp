// The port rules of every implementation of the services, against the rawmidi services over a
// pseudo-terminal: the device's bytes really cross a port, and come back through the reader.
#include "tests/midi/PortRules.h"
#include "tests/rawmidi/PtyPorts.h"

#include <gtest/gtest.h>

namespace qvz::test {
namespace {

class RawPorts : public PortUnderTest {
public:
    bool Ready() const { return m_ports.midi != nullptr; }
    IMidiServices& Midi() override { return *m_ports.midi; }
    // Each arrival its own read, as the rules' deliveries are.
    void Arrive(const std::vector<uint8_t>& bytes) override {
        m_ports.Write(bytes);
        EXPECT_TRUE(m_ports.AwaitTaken()) << "the reader took nothing";
    }
    void Settle() override { EXPECT_TRUE(m_ports.AwaitTaken()) << "the reader took nothing"; }
    std::vector<std::vector<uint8_t>> Received() override {
        std::vector<std::vector<uint8_t>> messages;
        for (const uint8_t b : m_ports.ReadSent()) {
            if (b == 0xF0) {
                messages.emplace_back();
            }
            if (!messages.empty()) {
                messages.back().push_back(b);
            }
        }
        return messages;
    }

private:
    static RawMidiSetup Setup() {
        RawMidiSetup setup;
        // A rule that leaves its buffers with the client waits no longer than this for them.
        setup.giveBackWait = std::chrono::milliseconds(200);
        return setup;
    }
    PtyPorts m_ports{Setup()};
};

class RawMidiPortRulesTest : public ::testing::TestWithParam<size_t> {};

TEST_P(RawMidiPortRulesTest, Holds) {
    RawPorts port;
    ASSERT_TRUE(port.Ready());
    PortRuleCases()[GetParam()].run(port);
}

INSTANTIATE_TEST_SUITE_P(RawMidi, RawMidiPortRulesTest,
                         ::testing::Range<size_t>(0, PortRuleCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return PortRuleCases()[info.param].name;
                         });

} // namespace
} // namespace qvz::test
