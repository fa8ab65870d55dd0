#pragma once

#include "midi/MidiServices.h"

#include <functional>
#include <string>
#include <vector>

namespace qvz::test {

// A MIDI port implementation as the port rules see it: the WinMM-shaped services with the
// ports "NORVAK USB IN 0-1" and "NORVAK USB OUT 0-1" as device 0 of each direction, and the
// device behind them.
class PortUnderTest {
public:
    virtual ~PortUnderTest() = default;
    virtual IMidiServices& Midi() = 0;
    // Bytes the device sends reach the input port.
    virtual void Arrive(const std::vector<uint8_t>& bytes) = 0;
    // Lets a little time pass, so that whatever arrived or was sent is carried out (a clock, a
    // driver's thread).
    virtual void Settle() = 0;
    // The messages the device received through the output port, in order.
    virtual std::vector<std::vector<uint8_t>> Received() = 0;
};

// What every implementation of the services must do for a client: the rules of opens,
// headers, buffers, input cut as a port cuts it, resets, closes and output, one case each.
struct PortRuleCase {
    std::string name;
    std::function<void(PortUnderTest&)> run;
};
const std::vector<PortRuleCase>& PortRuleCases();

} // namespace qvz::test
