// Which ports qvz-install takes: the instrument found by the installer's own port names, or
// the ports the command line names; never one of two instruments picked silently.
#include "midi/rawmidi/InstrumentPorts.h"

#include <gtest/gtest.h>

namespace qvz {
namespace {

// These serve twice: ChoosePorts looks for them when the command line is silent, and every port it
// picks is shown under them.
const InstrumentNames kNames{"NORVAK USB IN 0-1", "NORVAK USB OUT 0-1"};

// Ports work both ways unless the caller says otherwise.
RawPortInfo Port(const std::string& id, const std::string& name, int card,
                 const std::string& cardName, bool input = true, bool output = true) {
    return RawPortInfo{id, name, cardName, card, input, output, {}};
}

// The port's own name is neither of kNames, yet it must be taken as the instrument for both
// directions.
const RawPortInfo kInstrument = Port("hw:1,0,0", "NORVAK USB MIDI 1", 1, "NORVAK USB");
const RawPortInfo kOther = Port("hw:2,0,0", "Other MIDI 1", 2, "Other");
const RawPortInfo kOtherIn = Port("hw:2,0,1", "Other MIDI 2", 2, "Other", true, false);
// Has the name of kOther and differs in card and id, so the name alone cannot tell the two apart.
// kSecond does the same for kInstrument.
const RawPortInfo kOtherTwin = Port("hw:5,0,0", "Other MIDI 1", 5, "Other");
const RawPortInfo kSecond = Port("hw:3,0,0", "NORVAK USB MIDI 1", 3, "NORVAK USB");
// The installer's own output name, on a card of another name.
const RawPortInfo kNamedOut = Port("hw:4,0,0", "NORVAK USB OUT 0-1", 4, "Synth", false, true);

struct Case {
    const char* what;
    std::vector<RawPortInfo> ports;
    // Empty when the option was not given.
    std::string in, out;              // the command line's
    std::string pickedIn, pickedOut;  // ids; empty: no pick
    std::vector<std::string> refusal; // what the refusal must say; empty: none
};

TEST(InstrumentPorts, ChoosesTheInstrumentOrWhatTheCommandLineNames) {
    // An id may leave out its last number: "hw:3,0" picks hw:3,0,0. Paths are picked as typed,
    // though the one listed port has the id hw:1,0,0. With two instruments, choosing one direction
    // is not enough, because the other would still be a guess.
    const Case cases[] = {
        {"the instrument's card", {kOther, kInstrument}, "", "", "hw:1,0,0", "hw:1,0,0", {}},
        {"no instrument: the ports keep their names", {kOther}, "", "", "", "", {}},
        {"two instruments",
         {kInstrument, kOther, kSecond},
         "",
         "",
         "",
         "",
         {"2 instruments match", "hw:1,0,0", "hw:3,0,0", "choose one with --in and --out"}},
        {"two instruments, both chosen",
         {kInstrument, kSecond},
         "hw:3,0",
         "hw:3,0,0",
         "hw:3,0,0",
         "hw:3,0,0",
         {}},
        {"two instruments, one direction chosen",
         {kInstrument, kSecond},
         "hw:3,0",
         "",
         "",
         "",
         {"2 instruments match"}},
        {"by name", {kOther, kOtherIn}, "Other MIDI 2", "Other MIDI 1", "hw:2,0,1", "hw:2,0,0", {}},
        {"a name two ports have",
         {kOther, kOtherTwin},
         "Other MIDI 1",
         "hw:2,0,0",
         "",
         "",
         {"--in: 2 input ports are named \"Other MIDI 1\": hw:2,0,0 hw:5,0,0"}},
        {"a name of the other direction",
         {kOtherIn},
         "",
         "Other MIDI 2",
         "",
         "",
         {"--out: no output port is named \"Other MIDI 2\""}},
        {"not an id", {kOther}, "hw:1,x", "hw:1,0,0", "", "", {"--in: not a port id"}},
        {"paths",
         {kInstrument},
         "/dev/pts/3",
         "/dev/snd/midiC1D0",
         "/dev/pts/3",
         "/dev/snd/midiC1D0",
         {}},
        {"the installer's own name", {kNamedOut, kOther}, "", "", "", "hw:4,0,0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // There are three outcomes: picks, a refusal, or neither. With only kOther present nothing
        // is picked and nothing refused. One direction can also be picked alone, as kNamedOut is
        // for output.
        const PortChoice choice = ChoosePorts(c.ports, c.in, c.out, kNames);
        // A refusal leaves both directions empty, even if one option was good: with "Other MIDI 1"
        // ambiguous for input, the valid hw:2,0,0 for output is not picked either.
        EXPECT_EQ(choice.in ? choice.in->id : "", c.pickedIn);
        EXPECT_EQ(choice.out ? choice.out->id : "", c.pickedOut);
        if (choice.in) {
            // Whatever the system calls the port, "Other MIDI 2" for instance, it carries the name
            // the installer looks for.
            EXPECT_EQ(choice.in->shownAs, kNames.in);
        }
        if (choice.out) {
            EXPECT_EQ(choice.out->shownAs, kNames.out);
        }
        EXPECT_EQ(choice.refusal.empty(), c.refusal.empty()) << choice.refusal;
        for (const std::string& part : c.refusal) {
            EXPECT_NE(choice.refusal.find(part), std::string::npos) << choice.refusal;
        }
    }
}

TEST(InstrumentPorts, TheListNamesEveryPortAndMarksTheInstrument) {
    EXPECT_EQ(PortListText({}, kNames, ""), "No MIDI ports: the system lists no rawmidi device.\n");
    // The reason why ports may be lacking. Without any port it takes the place of the usual
    // explanation; with some, it follows the list as "Not listed".
    const std::string refused = "card hw:1 could not be opened: Permission denied";
    EXPECT_EQ(PortListText({}, kNames, refused), "No MIDI ports: " + refused + ".\n");
    EXPECT_EQ(PortListText({kOther}, kNames, refused),
              "MIDI ports:\n  hw:2,0,0 in out \"Other MIDI 1\" (card 2 \"Other\")\nNot listed: " +
                  refused + ".\n");
    // One port of each sort: the instrument, which alone gets the mark, an input-only port that
    // shows no "out", and a name with an escape byte, which must be printed as \x1B so that the
    // terminal does not act on it.
    const std::string text =
        PortListText({kInstrument, kOtherIn, Port("hw:6,0,0", "evil\x1b[2J", 6, "x")}, kNames, "");
    EXPECT_EQ(text, "MIDI ports:\n"
                    "  hw:1,0,0 in out \"NORVAK USB MIDI 1\" (card 1 \"NORVAK USB\")  <- an "
                    "instrument\n"
                    "  hw:2,0,1 in \"Other MIDI 2\" (card 2 \"Other\")\n"
                    "  hw:6,0,0 in out \"evil\\x1B[2J\" (card 6 \"x\")\n");
}

} // namespace
} // namespace qvz
