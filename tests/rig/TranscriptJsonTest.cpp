/*
 * Pins the exact JSON text written for transcript events, one object to a line. Events are built
 * with a time and a kind, given the fields that matter to that kind, and compared with a literal
 * line, so field order and spelling count as part of the format. A second test sends two events
 * through the stream writer to cover line ends and text that is not valid UTF-8.
 */
#include "testing/rig/TranscriptJson.h"
#include "host/WindowIds.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qvz {
namespace {

SimEvent At(uint64_t t, SimEventKind kind) {
    SimEvent e;
    e.t = t;
    e.kind = kind;
    return e;
}

TEST(TranscriptJson, EachKindWritesExactlyItsFields) {
    SimEvent box = At(0, SimEventKind::Box);
    box.text = "Make sure \r\nnow.";
    box.icon = BoxIcon::Information;
    box.buttons = BoxButtons::OkCancel;
    box.answer = kIdCancel;
    // Icon, buttons and answer stay at their defaults, which must come out as exclamation, ok and
    // null; null stands for a box with no answer yet.
    SimEvent openBox = At(5, SimEventKind::Box);
    openBox.text = "Time Out.";
    SimEvent stopBox = At(6, SimEventKind::Box);
    stopBox.icon = BoxIcon::Stop;
    stopBox.answer = kIdOk;
    SimEvent status = At(7, SimEventKind::Status);
    status.text = "インストール";
    SimEvent send = At(8, SimEventKind::Send);
    // The bytes must come out as two upper-case digits each, with the leading zero kept: 0x7d
    // gives 7D and 0x0A gives 0A.
    send.bytes = {0xF0, 0x7d, 0x0A, 0xF7};
    SimEvent receive = At(9, SimEventKind::Receive);
    receive.bytes = {0x42};
    SimEvent bar = At(10, SimEventKind::Bar);
    bar.bar = kIdDataBar;
    bar.op = BarOp::Delta;
    bar.lo = 0;
    bar.hi = 5001;
    bar.value = 2450;
    SimEvent allBar = At(11, SimEventKind::Bar);
    allBar.bar = kIdAllBar;
    allBar.op = BarOp::Range;
    allBar.lo = 1;
    // A negative bound must keep its sign in the output. The value is left unset here and is still
    // written, as 0.
    allBar.hi = -1;
    SimEvent close = At(12, SimEventKind::CloseButton);
    close.enabled = true;
    SimEvent end = At(13, SimEventKind::End);
    end.reason = EndReason::Idle;

    struct Case {
        SimEvent event;
        const char* line;
    };
    const SimEvent refused = At(13, SimEventKind::CloseAttempt);
    SimEvent taken = At(13, SimEventKind::CloseAttempt);
    taken.taken = true;
    const Case cases[] = {
        {box, R"({"t":0,"event":"box","text":"Make sure \r\nnow.","icon":"information",)"
              R"("buttons":"okcancel","answer":"cancel"})"},
        {openBox, R"({"t":5,"event":"box","text":"Time Out.","icon":"exclamation",)"
                  R"("buttons":"ok","answer":null})"},
        {stopBox, R"({"t":6,"event":"box","text":"","icon":"stop","buttons":"ok",)"
                  R"("answer":"ok"})"},
        {status, R"({"t":7,"event":"status","text":"インストール"})"},
        {send, R"({"t":8,"event":"send","hex":"F07D0AF7"})"},
        {receive, R"({"t":9,"event":"receive","hex":"42"})"},
        {bar, R"({"t":10,"event":"bar","bar":"data","op":"delta","lo":0,"hi":5001,"value":2450})"},
        {allBar, R"({"t":11,"event":"bar","bar":"all","op":"range","lo":1,"hi":-1,"value":0})"},
        {close, R"({"t":12,"event":"close_button","enabled":true})"},
        {At(13, SimEventKind::DeviceChange), R"({"t":13,"event":"device_change"})"},
        {refused, R"({"t":13,"event":"close_attempt","taken":false})"},
        {taken, R"({"t":13,"event":"close_attempt","taken":true})"},
        {end, R"({"t":13,"event":"end","reason":"idle"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TranscriptLine(c.event), c.line);
    }
}

// Each invalid byte becomes its own replacement character, U+FFFD or EF BF BD in UTF-8, so FF FE
// turns into two of them and the text around them survives. The expected output also shows that
// each event's line ends in a line feed, the last one included.
TEST(TranscriptJson, InvalidUtf8NeverBreaksTheLine) {
    SimEvent status = At(1, SimEventKind::Status);
    status.text = std::string("bad \xFF\xFE byte");
    std::ostringstream out;
    WriteTranscript(out, {status, At(2, SimEventKind::DeviceChange)});
    EXPECT_EQ(out.str(), "{\"t\":1,\"event\":\"status\",\"text\":\"bad \xEF\xBF\xBD\xEF\xBF\xBD "
                         "byte\"}\n{\"t\":2,\"event\":\"device_change\"}\n");
}

} // namespace
} // namespace qvz
