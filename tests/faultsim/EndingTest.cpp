/*
 * Builds short transcripts by hand and checks which ending CheckEnding reads from them and whether
 * it objects to what follows. A chained builder appends events in the order of the calls, and its
 * last call adds the end event and hands out the list. Ending and soundness are expected
 * separately, because an ending can be recognized and still be followed by something forbidden.
 * The last test covers the option for runs that an idle limit may cut short.
 */
#include "testing/faultsim/Ending.h"

#include "protocol/Requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvz {
namespace {

// A transcript written the way the simulation host records one.
class Transcript {
public:
    // Every transcript starts with four information boxes, like a real run. They must not be taken
    // for an ending: the rows that add no other box expect NoMessage.
    Transcript() {
        for (int k = 0; k < 4; ++k) {
            Box("notice", BoxIcon::Information, BoxButtons::OkCancel);
        }
    }
    // The icon counts as well as the text. The same error text is a ReplyError with the Stop icon
    // and a StoppedError with the default Exclamation.
    Transcript& Box(const std::string& text, BoxIcon icon = BoxIcon::Exclamation,
                    BoxButtons buttons = BoxButtons::Ok) {
        SimEvent& e = Add(SimEventKind::Box);
        e.text = text;
        e.icon = icon;
        e.buttons = buttons;
        return *this;
    }
    Transcript& Send(std::vector<uint8_t> bytes) {
        Add(SimEventKind::Send).bytes = std::move(bytes);
        return *this;
    }
    Transcript& BaudReset() {
        // The whole buffer goes into the transcript, so its 8 bytes must be exactly the length of
        // the request.
        std::vector<uint8_t> bytes(8);
        BuildBaudResetRequest(bytes.data());
        return Send(bytes);
    }
    // Puts the run at the raised baud rate, which changes what a later stop must do: one reset is
    // then required, unless the script has already sent it.
    Transcript& BaudUp() {
        std::vector<uint8_t> bytes(8);
        BuildBaudUpRequest(bytes.data());
        return Send(bytes);
    }
    // Both bars back at 0, as EV_BARS_RESET leaves them.
    Transcript& BarsReset() {
        for (int bar : {1004, 1005}) {
            SimEvent& e = Add(SimEventKind::Bar);
            e.bar = bar;
            e.op = BarOp::Pos;
            e.value = 0;
        }
        return *this;
    }
    Transcript& Packet() {
        std::vector<uint8_t> bytes(64);
        // The callback yields 0x41 while left is 3, 2 and 1, then -1 for the end of the data. The
        // builder returns the packet's length, and resize cuts the 64-byte buffer down to it, so
        // the packet must fit in 64 bytes.
        int left = 3;
        bytes.resize(BuildDataPacket(
            3, 0, [&] { return left-- > 0 ? 0x41 : -1; }, bytes.data()));
        return Send(bytes);
    }
    // The rows with Close left disabled leave this event out rather than pass false.
    Transcript& Close(bool enabled) {
        Add(SimEventKind::CloseButton).enabled = enabled;
        return *this;
    }
    // Returns a copy of the events, not the builder, so it has to be the last call of a chain.
    std::vector<SimEvent> End(EndReason reason) {
        Add(SimEventKind::End).reason = reason;
        return m_events;
    }

private:
    // The reference points into the vector and is good only until the next Add, so callers fill in
    // the event at once. The time is taken after the event is added: the four opening boxes stand
    // at 100 to 400 and a row's first own event at 500.
    SimEvent& Add(SimEventKind kind) {
        SimEvent& e = m_events.emplace_back();
        e.t = m_events.size() * 100;
        e.kind = kind;
        return e;
    }
    std::vector<SimEvent> m_events;
};

const std::string kCompleted =
    "Installation is completed.\r\nPlease turn the power switch of the instrument off.";
// The spelling and the \n\r order are those the harness test also expects from the simulator.
// Tidied here, the text would no longer be the one to recognize.
const std::string kError = "Error!!\n\r Pleas Close This Application.";

struct Case {
    const char* name;
    std::vector<SimEvent> events;
    Ending ending;
    // True when CheckEnding must report no problem at all.
    bool sound;
};

// The rows fix two patterns. After the completed box or the error box with the Stop icon, nothing
// may be sent and the window must be closed. After the other known endings the window stands idle,
// with both bars reset and Close enabled.
TEST(CheckEnding, EndingsAndWhatMayFollowThem) {
    // Baud resets have rules of their own. A time-out allows none or one. Another stop needs
    // exactly one if the rate is still raised, and none if it was never raised or the script has
    // reset it.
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
        {"error box, closed", Transcript().Box(kError, BoxIcon::Stop).End(EndReason::Closed),
         Ending::ReplyError, true},
        {"error box, then a send",
         Transcript().Box(kError, BoxIcon::Stop).BaudReset().End(EndReason::Closed),
         Ending::ReplyError, false},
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
        EXPECT_EQ(EndingName(check.ending), EndingName(c.ending)) << c.name;
        // This can fail in both directions. When an expected problem is missing the list is empty,
        // so front() needs the guard.
        EXPECT_EQ(check.problems.empty(), c.sound)
            << c.name << ": " << (check.problems.empty() ? "" : check.problems.front());
    }
}

// The option excuses an idle end without a message and nothing more.
TEST(CheckEnding, AnIdleLimitThatMayCutARunAcceptsAnEndWithoutMessage) {
    EndingOptions options;
    options.idleMayCut = true;
    EXPECT_TRUE(CheckEnding(Transcript().Packet().End(EndReason::Idle), options).problems.empty());
    // Reaching the time limit is still a problem, since the option speaks only of the idle limit.
    EXPECT_FALSE(
        CheckEnding(Transcript().Packet().End(EndReason::Limit), options).problems.empty());
    // Here the run has its message, so the usual rules apply: a packet after the error box is a
    // problem, option or not.
    EXPECT_FALSE(
        CheckEnding(Transcript().Box(kError, BoxIcon::Stop).Packet().End(EndReason::Idle), options)
            .problems.empty());
}

} // namespace
} // namespace qvz
