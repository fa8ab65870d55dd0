/*
 * Turns the command line and the system's port list into a pick for each direction, and words
 * ports for the user. ChoosePorts first puts the given arguments through Resolve, then groups the
 * matching ports by card to fill a direction left open. A refusal leaves both picks empty, so a
 * caller never gets half a choice with it. Describe serves both refusals, which stay unescaped,
 * and listings, which are escaped by the function passed to it.
 */
#include "midi/rawmidi/InstrumentPorts.h"

#include "text/EscapedText.h"

#include <map>

namespace qvz {

namespace {

bool Has(const RawPortInfo& port, RawDirection direction) {
    return direction == RawDirection::In ? port.input : port.output;
}

const char* DirectionWord(RawDirection direction) {
    return direction == RawDirection::In ? "input" : "output";
}

// The direction must exist, then either name is enough: a port "NORVAK USB MIDI 1" on card "NORVAK
// USB" is taken by its card although its own name differs. A card without a name matches nothing
// by card.
bool IsInstrumentPort(const RawPortInfo& port, RawDirection direction,
                      const InstrumentNames& names) {
    const std::string& own = direction == RawDirection::In ? names.in : names.out;
    return Has(port, direction) &&
           (port.name == own || (!port.cardName.empty() && port.cardName == names.Device()));
}

bool IsInstrument(const RawPortInfo& port, const InstrumentNames& names) {
    return IsInstrumentPort(port, RawDirection::In, names) ||
           IsInstrumentPort(port, RawDirection::Out, names);
}

// Refuses signs, blanks and empty fields, so what is left can be put into an id as it is.
bool AllDigits(const std::string& text) {
    return !text.empty() && text.size() <= 6 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

// "hw:1,0,0" for "hw:1,0,0" and "hw:1,0"; empty for anything else.
std::string NormalHwId(const std::string& argument) {
    std::vector<std::string> fields;
    // The caller has checked for the leading "hw:", which is cut off here.
    std::string rest = argument.substr(3);
    // "1,0" splits into "1" and "0" and gains "0" below. A trailing comma, as in "1,0,", leaves an
    // empty third field, which AllDigits refuses.
    for (size_t comma; (comma = rest.find(',')) != std::string::npos;) {
        fields.push_back(rest.substr(0, comma));
        rest = rest.substr(comma + 1);
    }
    fields.push_back(rest);
    if (fields.size() == 2) {
        fields.push_back("0");
    }
    if (fields.size() != 3 || !AllDigits(fields[0]) || !AllDigits(fields[1]) ||
        !AllDigits(fields[2])) {
        return {};
    }
    return "hw:" + fields[0] + "," + fields[1] + "," + fields[2];
}

// A refusal is one line that its printer escapes whole.
std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string Describe(const RawPortInfo& port, std::string (*shown)(const std::string&)) {
    std::string text = shown(port.id);
    text += port.input && port.output ? " in out" : port.input ? " in" : " out";
    text += " \"" + shown(port.name) + "\"";
    if (port.card >= 0) {
        text += " (card " + std::to_string(port.card) + " \"" + shown(port.cardName) + "\")";
    }
    return text;
}

std::string AsItIs(const std::string& text) {
    return text;
}

std::string Escaped(const std::string& text) {
    return EscapeText(text);
}

// A port named on the command line, or why it cannot be used.
bool Resolve(const std::vector<RawPortInfo>& ports, const std::string& argument,
             RawDirection direction, const InstrumentNames& names, std::optional<RawPortPick>& pick,
             std::string& refusal) {
    const std::string option = direction == RawDirection::In ? "--in" : "--out";
    const std::string shownAs = direction == RawDirection::In ? names.in : names.out;
    // Ids and paths are taken without a look at the list, so a device not plugged in yet can be
    // named. They are tested first, so a port whose name begins with "hw:" or holds a '/' cannot
    // be chosen by name.
    if (argument.rfind("hw:", 0) == 0) {
        const std::string id = NormalHwId(argument);
        if (id.empty()) {
            refusal = option + ": not a port id: " + Quoted(argument) +
                      " (hw:CARD,DEVICE or hw:CARD,DEVICE,SUBDEVICE)";
            return false;
        }
        pick = RawPortPick{id, shownAs};
        return true;
    }
    if (argument.find('/') != std::string::npos) {
        pick = RawPortPick{argument, shownAs};
        return true;
    }
    std::vector<const RawPortInfo*> named;
    for (const RawPortInfo& port : ports) {
        if (Has(port, direction) && port.name == argument) {
            named.push_back(&port);
        }
    }
    if (named.size() == 1) {
        pick = RawPortPick{named.front()->id, shownAs};
        return true;
    }
    if (named.empty()) {
        refusal = option + ": no " + DirectionWord(direction) + " port is named " +
                  Quoted(argument) + " (--list-ports lists them)";
        return false;
    }
    refusal = option + ": " + std::to_string(named.size()) + " " + DirectionWord(direction) +
              " ports are named " + Quoted(argument) + ":";
    for (const RawPortInfo* port : named) {
        refusal += " " + port->id;
    }
    refusal += "; name one by its id";
    return false;
}

} // namespace

std::string InstrumentNames::Device() const {
    // For "NORVAK USB IN 0-1" the last " IN " is at 10, which leaves "NORVAK USB". Without it the
    // whole name stands for the device.
    const size_t at = in.rfind(" IN ");
    return at == std::string::npos ? in : in.substr(0, at);
}

PortChoice ChoosePorts(const std::vector<RawPortInfo>& ports, const std::string& inArgument,
                       const std::string& outArgument, const InstrumentNames& names) {
    PortChoice choice;
    // An empty argument means the direction was not named. The input is resolved first, and its
    // refusal keeps the output from being looked at, so one reason at most is given.
    if ((!inArgument.empty() &&
         !Resolve(ports, inArgument, RawDirection::In, names, choice.in, choice.refusal)) ||
        (!outArgument.empty() &&
         !Resolve(ports, outArgument, RawDirection::Out, names, choice.out, choice.refusal))) {
        // An accepted --in would otherwise survive a refused --out.
        choice.in.reset();
        choice.out.reset();
        return choice;
    }
    // With both directions named, several instruments are no obstacle.
    if (!inArgument.empty() && !outArgument.empty()) {
        return choice;
    }
    // The instruments present, one per card.
    std::map<int, std::vector<const RawPortInfo*>> instruments;
    for (const RawPortInfo& port : ports) {
        if (IsInstrument(port, names)) {
            instruments[port.card].push_back(&port);
        }
    }
    // Two cards refuse the choice even when one direction was named, as the other would still be a
    // guess.
    if (instruments.size() > 1) {
        choice.refusal = std::to_string(instruments.size()) + " instruments match, and none is "
                                                              "chosen:";
        for (const auto& [card, found] : instruments) {
            choice.refusal += " " + Describe(*found.front(), &AsItIs) + ";";
        }
        choice.refusal += " choose one with --in and --out";
        choice.in.reset();
        choice.out.reset();
        return choice;
    }
    if (instruments.empty()) {
        return choice;
    }
    const std::vector<const RawPortInfo*>& found = instruments.begin()->second;
    for (const RawDirection direction : {RawDirection::In, RawDirection::Out}) {
        std::optional<RawPortPick>& pick = direction == RawDirection::In ? choice.in : choice.out;
        if (pick) {
            continue;
        }
        // Each direction searches on its own, so input and output may come from different
        // subdevices. A direction that matches none stays empty, without a refusal.
        for (const RawPortInfo* port : found) {
            if (IsInstrumentPort(*port, direction, names)) {
                pick = RawPortPick{port->id, direction == RawDirection::In ? names.in : names.out};
                break;
            }
        }
    }
    return choice;
}

std::string DescribePort(const RawPortInfo& port) {
    return Describe(port, &Escaped);
}

std::string PortListText(const std::vector<RawPortInfo>& ports, const InstrumentNames& names,
                         const std::string& problem) {
    // A problem takes the place of the standard sentence, since an empty list then does not prove
    // that there are no ports.
    if (ports.empty()) {
        return problem.empty() ? "No MIDI ports: the system lists no rawmidi device.\n"
                               : "No MIDI ports: " + EscapeText(problem) + ".\n";
    }
    std::string text = "MIDI ports:\n";
    for (const RawPortInfo& port : ports) {
        text += "  " + DescribePort(port) +
                (IsInstrument(port, names) ? "  <- an instrument" : "") + "\n";
    }
    if (!problem.empty()) {
        text += "Not listed: " + EscapeText(problem) + ".\n";
    }
    return text;
}

} // namespace qvz
