#pragma once

#include "midi/rawmidi/RawMidi.h"
#include "midi/rawmidi/RawStream.h"

#include <optional>
#include <string>
#include <vector>

namespace qvz {

// The installer's own port names ("NORVAK USB IN 0-1", "NORVAK USB OUT 0-1").
struct InstrumentNames {
    std::string in;
    std::string out;
    // The USB device they name, as a class-compliant driver names its card: "NORVAK USB".
    std::string Device() const;
};

// The ports the installer is to use, each shown under its own name, or why it must not start.
struct PortChoice {
    std::optional<RawPortPick> in;
    std::optional<RawPortPick> out;
    std::string refusal; // one line, not escaped; empty when the choice stands
};

// Chooses each direction's port among the system's `ports`. An argument names one: by its
// id ("hw:1,0,0"; "hw:1,0" is subdevice 0), by a path (anything with a '/'), or by its name,
// which exactly one port of that direction must have. A direction without one takes the
// instrument's port: one that has the installer's own name, or one of a card named after
// the USB device those names name, the first of its card. Ports of two cards are two
// instruments, and the choice is refused, naming them: none is picked silently. With no
// instrument there is no pick, and the installer finds no port of its name.
PortChoice ChoosePorts(const std::vector<RawPortInfo>& ports, const std::string& inArgument,
                       const std::string& outArgument, const InstrumentNames& names);

// One port in a line: `hw:1,0,0 in out "NORVAK USB MIDI 1" (card 1 "NORVAK USB")`, its names
// escaped.
std::string DescribePort(const RawPortInfo& port);

// What --list-ports prints: every port, the instrument's marked, and what could not be listed;
// with none, one line that says so (or why the list could not be read).
std::string PortListText(const std::vector<RawPortInfo>& ports, const InstrumentNames& names,
                         const std::string& problem);

} // namespace qvz
