#pragma once

#include "host/sim/SimEvent.h"
#include "testing/rig/Intake.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvz {

// How a run ended, by the first message box after the four opening notices.
enum class Ending : uint8_t {
    Completed,          // the completion message
    TimedOut,           // "Time Out."
    ReplyError,         // the error box with the stop icon: a reply said failure
    CommunicationError, // "Communication error!": a packet asked for a fourth time
    EntryLoadFailed,    // "Data file loading operation failed."
    FileNotFound,       // "Data File is not found."
    FileBroken,         // "Data File is Broken."
    DriverFailed,       // the ports could not be opened
    ScriptError,        // "Script Error.": the script asked for something it cannot have
    StoppedError,       // the error box with the exclamation icon: the run stands still
    NoMessage,          // no box at all after the notices
    Other,              // any other box
};
inline constexpr size_t kEndingCount = 12;

std::string_view EndingName(Ending ending);

struct EndingOptions {
    // The idle rule may cut a run short (a small idle limit, as the fuzz targets use): an end
    // without a message, and the idle end of any kind, are then no fault.
    bool idleMayCut = false;
    // Where the installer read its input (the rig's marks); see BaudAtEndingOf. Not owned.
    const std::vector<LoopMark>* marks = nullptr;
};

// The baud rate as an ending found it. "Raised": a Baud rate up request went out and no Baud
// rate reset request since (the instrument may have switched whatever its reply said). An
// ending that closes the window sends its reset in the handler that shows its box, so that
// reset is the last request before the box and the installer read no input between them. A
// send that blocks lets input arrive within that handler: with the marks, input that arrived
// but was not read before the box does not part the reset from it; without them, any does.
struct BaudAtEnding {
    bool raised = false;         // before the ending's own reset
    bool resetBeforeBox = false; // the ending sent its reset right before the box
    size_t resetIndex = 0;       // that reset's index in the transcript
};
BaudAtEnding BaudAtEndingOf(const std::vector<SimEvent>& events, size_t boxIndex,
                            const std::vector<LoopMark>* marks = nullptr);

struct EndingCheck {
    Ending ending = Ending::NoMessage;
    size_t boxIndex = 0; // the ending box's index in the transcript (when there is one)
    BaudAtEnding baud;   // at the ending box (when there is one)
    std::vector<std::string> problems;
};

// Classifies the ending and checks what follows it: the run ended by itself or by the idle
// rule, never by the time limit; after the completion message, an error box or a load failure
// nothing more is sent, and before the box of an ending that closes the window the one Baud
// rate reset request where the run had raised the baud rate, else none; after "Time Out." only
// the one Baud rate reset request, and after a stop with the window open ("Communication
// error!", "Script Error.", the standing error box) the one Baud rate reset request where the
// run had raised the baud rate, else nothing; no second box; the window closes by itself
// where the installer closes it; after a time-out or a stop the Close button is enabled and
// both bars are back at 0.
EndingCheck CheckEnding(const std::vector<SimEvent>& events, const EndingOptions& options = {});

} // namespace qvz
