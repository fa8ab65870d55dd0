/*
 * Feeds CheckEnding event lists written by hand and compares the ending it names, and whether it
 * reports problems, with what each case expects. A Transcript collects the events through chained
 * calls, and End closes the chain and yields the list. The large table runs with default options
 * and covers the ending box, the baud resets around it, the bars, the Close button and the way the
 * run ended. Two smaller tests pass EndingOptions: one gives the loop marks that tell read input
 * from unread, the other permits an idle limit to cut a run short.
 */
#include "TranscriptBuilder.h"

#include "testing/faultsim/Ending.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvz {
namespace {

const std::string& kCompleted = kCompletedText;
const std::string& kError = kErrorText;

// A list of events with the two answers expected for it. They are independent: a run can be
// recognised as Completed and still be unsound, for example when a send follows the box.
struct Case {
    const char* name;
    std::vector<SimEvent> events;
    Ending ending;
    // True when CheckEnding must report no problem at all.
    bool sound;
};

// The endings fall into two groups. After the completed box, the error box with the Stop icon and
// the load failure, the window has to close. After a time-out, a communication error, a script
// error or the error text without the Stop icon, the window stays open, and then both bars must be
// back at zero and Close enabled. The icon matters: kError with BoxIcon::Stop is ReplyError, while
// kError alone is StoppedError.
TEST(CheckEnding, EndingsAndWhatMayFollowThem) {
    // The baud rate decides which resets are right. For an ending that closes on an error, one
    // reset goes just before the box if the rate is still raised, and none if it is normal. For a
    // stop that leaves the window open, the reset comes after the box under the same condition:
    // BaudUp, box, one reset is sound, but BaudUp, reset, box needs nothing more. A time-out at
    // the normal rate is looser and passes with one reset or none, though not with two.
    const std::vector<Case> cases = {
        {"completed and closed",
         Transcript().Box(kCompleted, BoxIcon::Information).End(EndReason::Closed),
         Ending::Completed, true},
        {"completed, then a send",
         Transcript().Box(kCompleted, BoxIcon::Information).BaudReset().End(EndReason::Closed),
         Ending::Completed, false},
        {"completed, window left open",
         Transcript().Box(kCompleted, BoxIcon::Information).End(EndReason::Idle), Ending::Completed,
         false},
        {"time-out, the baud reset, bars reset, Close enabled",
         Transcript().Box("Time Out.").BaudReset().BarsReset().Close(true).End(EndReason::Idle),
         Ending::TimedOut, true},
        {"time-out in Japanese",
         Transcript()
             .Box("タイムアウトが発生しました。")
             .BaudReset()
             .BarsReset()
             .Close(true)
             .End(EndReason::Idle),
         Ending::TimedOut, true},
        {"time-out, no baud reset (ports gone)",
         Transcript().Box("Time Out.").BarsReset().Close(true).End(EndReason::Idle),
         Ending::TimedOut, true},
        {"time-out, then a packet",
         Transcript()
             .Box("Time Out.")
             .BaudReset()
             .Packet()
             .BarsReset()
             .Close(true)
             .End(EndReason::Idle),
         Ending::TimedOut, false},
        {"time-out, two baud resets",
         Transcript()
             .Box("Time Out.")
             .BaudReset()
             .BaudReset()
             .BarsReset()
             .Close(true)
             .End(EndReason::Idle),
         Ending::TimedOut, false},
        {"time-out, Close left disabled",
         Transcript().Box("Time Out.").BaudReset().BarsReset().End(EndReason::Idle),
         Ending::TimedOut, false},
        {"time-out, bars left standing",
         Transcript().Box("Time Out.").BaudReset().Close(true).End(EndReason::Idle),
         Ending::TimedOut, false},
        {"time-out, the All bar reset and the Data bar left standing",
         Transcript().Box("Time Out.").BaudReset().BarAtZero(1004).Close(true).End(EndReason::Idle),
         Ending::TimedOut, false},
        {"script error, the Data bar reset and the All bar left standing",
         Transcript().Box("Script Error.").BarAtZero(1005).Close(true).End(EndReason::Idle),
         Ending::ScriptError, false},
        {"error box, closed", Transcript().Box(kError, BoxIcon::Stop).End(EndReason::Closed),
         Ending::ReplyError, true},
        {"error box, then a send",
         Transcript().Box(kError, BoxIcon::Stop).BaudReset().End(EndReason::Closed),
         Ending::ReplyError, false},
        {"error box at the raised baud rate, the reset just before it",
         Transcript()
             .BaudUp()
             .Receive()
             .BaudReset()
             .Box(kError, BoxIcon::Stop)
             .End(EndReason::Closed),
         Ending::ReplyError, true},
        {"error box at the raised baud rate, no reset",
         Transcript().BaudUp().Receive().Box(kError, BoxIcon::Stop).End(EndReason::Closed),
         Ending::ReplyError, false},
        {"error box at the normal baud rate, a reset just before it",
         Transcript()
             .Header(0, 16)
             .Receive()
             .BaudReset()
             .Box(kError, BoxIcon::Stop)
             .End(EndReason::Closed),
         Ending::ReplyError, false},
        {"error box answering the script's own reset",
         Transcript()
             .BaudUp()
             .Receive()
             .BaudReset()
             .Receive()
             .Box(kError, BoxIcon::Stop)
             .End(EndReason::Closed),
         Ending::ReplyError, true},
        {"error box at the raised baud rate, two resets",
         Transcript()
             .BaudUp()
             .Receive()
             .BaudReset()
             .BaudReset()
             .Box(kError, BoxIcon::Stop)
             .End(EndReason::Closed),
         Ending::ReplyError, false},
        {"load failure at the raised baud rate, the reset just before it",
         Transcript()
             .BaudUp()
             .Receive()
             .BaudReset()
             .Box("Data file loading operation failed.")
             .End(EndReason::Closed),
         Ending::EntryLoadFailed, true},
        {"load failure at the raised baud rate, no reset",
         Transcript()
             .BaudUp()
             .Receive()
             .Box("Data file loading operation failed.")
             .End(EndReason::Closed),
         Ending::EntryLoadFailed, false},
        {"communication error, bars reset, Close enabled",
         Transcript().Box("Communication error!").BarsReset().Close(true).End(EndReason::Idle),
         Ending::CommunicationError, true},
        {"communication error, standing with Close disabled",
         Transcript().Box("Communication error!").BarsReset().End(EndReason::Idle),
         Ending::CommunicationError, false},
        {"script error, bars left standing",
         Transcript().Box("Script Error.").Close(true).End(EndReason::Idle), Ending::ScriptError,
         false},
        {"stop at the raised baud rate, the reset once",
         Transcript()
             .BaudUp()
             .Box("Communication error!")
             .BaudReset()
             .BarsReset()
             .Close(true)
             .End(EndReason::Idle),
         Ending::CommunicationError, true},
        {"stop at the raised baud rate, no reset",
         Transcript().BaudUp().Box("Script Error.").BarsReset().Close(true).End(EndReason::Idle),
         Ending::ScriptError, false},
        {"stop at the raised baud rate, two resets",
         Transcript().BaudUp().Box(kError).BaudReset().BaudReset().BarsReset().Close(true).End(
             EndReason::Idle),
         Ending::StoppedError, false},
        {"stop after the script reset the baud rate: nothing more",
         Transcript()
             .BaudUp()
             .BaudReset()
             .Box("Script Error.")
             .BarsReset()
             .Close(true)
             .End(EndReason::Idle),
         Ending::ScriptError, true},
        {"stop at the normal baud rate, a reset",
         Transcript().Box("Script Error.").BaudReset().BarsReset().Close(true).End(EndReason::Idle),
         Ending::ScriptError, false},
        {"a second box after the ending",
         Transcript().Box("Time Out.").Box(kError, BoxIcon::Stop).End(EndReason::Closed),
         Ending::TimedOut, false},
        {"a box of no known ending", Transcript().Box("Hello.").End(EndReason::Closed),
         Ending::Other, false},
        {"the time limit", Transcript().Packet().End(EndReason::Limit), Ending::NoMessage, false},
        {"no message at all", Transcript().Packet().End(EndReason::Idle), Ending::NoMessage, false},
    };
    for (const Case& c : cases) {
        const EndingCheck check = CheckEnding(c.events);
        // Compares the names, so that a mismatch is reported in words.
        EXPECT_EQ(EndingName(check.ending), EndingName(c.ending)) << c.name;
        // Checks only whether there is a problem, not which one, so a case that is unsound for two
        // reasons does not show that both are found. The message tests for an empty list because
        // front() needs an element.
        EXPECT_EQ(check.problems.empty(), c.sound)
            << c.name << ": " << (check.problems.empty() ? "" : check.problems.front());
    }
}

// A send that blocks lets input arrive inside the handler that sends the ending's reset and
// shows its box: what the installer did not read before the box parts nothing.
TEST(CheckEnding, InputThatArrivedUnreadBeforeTheBoxLeavesTheResetTheEndings) {
    // Holds a transcript that is not finished yet: the loop below still adds the box and the end
    // to it.
    struct MarkedCase {
        const char* name;
        Transcript transcript;
        bool sound;
    };
    // The second and third cases differ only in the last Read(). Without it the reset belongs to
    // the ending, which may not send one at the normal rate. With it the script had its answer, so
    // the reset was the script's own and the ending sent nothing.
    MarkedCase cases[] = {
        {"the reset at the raised rate, its reply come unread: the ending's reset",
         std::move(Transcript().BaudUp().Receive().Read().BaudReset().Receive()), true},
        {"a reset at the normal rate, its reply come unread: the ending's, and wrong",
         std::move(Transcript().Header(0, 16).Receive().Read().BaudReset().Receive()), false},
        {"a reset at the normal rate whose reply was read: the script's own",
         std::move(Transcript().Header(0, 16).Receive().Read().BaudReset().Receive().Read()), true},
    };
    // Not const, because Box and End change the transcript they are called on.
    for (MarkedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy made before the box is added, so it covers only what the loop did up to then. It
        // must outlive the CheckEnding call, as the options keep just its address.
        const std::vector<LoopMark> marks = c.transcript.Marks();
        const std::vector<SimEvent> events =
            c.transcript.Box(kError, BoxIcon::Stop).End(EndReason::Closed);
        EndingOptions options;
        options.marks = &marks;
        const EndingCheck check = CheckEnding(events, options);
        EXPECT_EQ(check.problems.empty(), c.sound)
            << (check.problems.empty() ? "no problem" : check.problems.front());
    }
}

// The option waives one thing only, the missing message of a run that ended idle. By default the
// same events are a problem, as the last case of the large table shows.
TEST(CheckEnding, AnIdleLimitThatMayCutARunAcceptsAnEndWithoutMessage) {
    EndingOptions options;
    options.idleMayCut = true;
    EXPECT_TRUE(CheckEnding(Transcript().Packet().End(EndReason::Idle), options).problems.empty());
    // Reaching the time limit stays a problem even with the option set.
    EXPECT_FALSE(
        CheckEnding(Transcript().Packet().End(EndReason::Limit), options).problems.empty());
    // Once a box has been shown the usual rules hold again: here a packet follows the error box
    // and the window never closes.
    EXPECT_FALSE(
        CheckEnding(Transcript().Box(kError, BoxIcon::Stop).Packet().End(EndReason::Idle), options)
            .problems.empty());
}

} // namespace
} // namespace qvz
