/*
 * Runs fault plans against a virtual instrument and compares what comes back, request by request.
 * A plan string is parsed and set on a fresh instrument, Request supplies the named messages, and
 * Describe turns the resulting actions into one line of text to compare. Order within a case
 * matters, because the instrument keeps its mode, the open block and the progress of its rules
 * between requests. The last test follows one refused packet through to the memory.
 */
#include "instrument/VirtualInstrument.h"
#include "tests/instrument/InstrumentFixture.h"
#include "tests/protocol/HexBytes.h"

#include <gtest/gtest.h>

#include <map>

namespace qvz {
namespace {

using namespace qvz::test;

// Short names for the requests of a small block conversation.
std::vector<uint8_t> Request(const std::string& name) {
    // Built once, on the first call, and handed out as copies. The block requests belong together:
    // three bytes at 0x1000 whose sum, 41 + 82 + 7F, is 142 in hex. A name missing from the table
    // makes at() throw.
    static const std::map<std::string, std::vector<uint8_t>> requests = {
        {"model", Message(BuildModelRequest)},
        {"mode-on", ModeOn("KEY")},
        {"baud-up", Message(BuildBaudUpRequest)},
        {"baud-reset", Message(BuildBaudResetRequest)},
        {"header", Header(0x1000, 3)},
        {"packet", Packet(3, 0, HexBytes("41 82 7F"))},
        {"write", Message(BuildWriteBlockRequest)},
        {"sum", Sum(0x1000, 3, 0x41 + 0x82 + 0x7F)},
        {"area", AreaRead(0x1000, 3)},
    };
    return requests.at(name);
}

// What one request brought about: "@delay hex" per buffer, "unplug@ms", "replug@ms".
std::string Describe(const std::vector<InstrumentAction>& actions) {
    // The order of the actions is kept. A request that brings about nothing gives an empty string,
    // which is how the tables write a dropped answer.
    std::string text;
    for (const InstrumentAction& a : actions) {
        if (!text.empty()) {
            text += " | ";
        }
        switch (a.kind) {
        case InstrumentAction::Kind::Reply:
            text += "@" + std::to_string(a.delayMs) + " " + HexString(a.bytes);
            break;
        case InstrumentAction::Kind::Unplug:
            text += "unplug@" + std::to_string(a.delayMs);
            break;
        case InstrumentAction::Kind::Replug:
            text += "replug@" + std::to_string(a.delayMs);
            break;
        }
    }
    return text;
}

// Twelve bytes long, so split=12 falls at its end and corrupt=40 lies beyond it.
constexpr const char* kModelReply = "F0 7D 50 03 00 00 42 4E 56 31 30 F7";

TEST(FaultRules, EachRuleDoesWhatItSays) {
    struct Step {
        const char* request;
        std::string outcome;
    };
    struct Case {
        const char* plan;
        std::vector<Step> steps;
    };
    // An undisturbed reply comes with a delay of 1 ms. Delay rules add to that: two of them, 5 and
    // 7, give @13.
    const std::string model = std::string("@1 ") + kModelReply;
    // Positions count from 0, so 7 is the status byte of a nine-byte reply, and 01 ^ 01 gives 00.
    // Rules on one request work in the order written: status=05 first, then 05 ^ 01 = 04. A merged
    // answer is held and put in front of the next one sent, waiting past a dropped one; split=4
    // then cuts the joined 21 bytes after the fourth.
    const std::vector<Case> cases = {
        {"model#*:drop", {{"model", ""}, {"model", ""}}},
        {"model#2:drop", {{"model", model}, {"model", ""}, {"model", model}}},
        {"header#1:status=00",
         {{"mode-on", "@1 F0 7D 50 03 00 00 40 01 F7"},
          {"header", "@1 F0 7D 50 03 00 01 42 00 F7"},
          {"packet", "@1 F0 7D 50 03 00 03 40 01 F7"}}}, // the header still took effect
        {"packet#1:resend=2",
         {{"mode-on", "@1 F0 7D 50 03 00 00 40 01 F7"},
          {"header", "@1 F0 7D 50 03 00 01 42 01 F7"},
          {"packet", "@1 F0 7D 50 03 00 03 40 02 F7"},
          {"packet", "@1 F0 7D 50 03 00 03 40 02 F7"},
          {"packet", "@1 F0 7D 50 03 00 03 40 01 F7"},
          {"packet", "@1 F0 7D 50 03 00 03 40 01 F7"}}}, // packet#1 is not aimed at again
        {"packet#*:resend=1",
         {{"mode-on", "@1 F0 7D 50 03 00 00 40 01 F7"},
          {"header", "@1 F0 7D 50 03 00 01 42 01 F7"},
          {"packet", "@1 F0 7D 50 03 00 03 40 02 F7"},
          {"packet", "@1 F0 7D 50 03 00 03 40 01 F7"},
          {"packet", "@1 F0 7D 50 03 00 03 40 02 F7"},
          {"packet", "@1 F0 7D 50 03 00 03 40 01 F7"}}}, // every packet once more
        {"sum#1:corrupt=7^01",
         {{"mode-on", "@1 F0 7D 50 03 00 00 40 01 F7"},
          {"header", "@1 F0 7D 50 03 00 01 42 01 F7"},
          {"packet", "@1 F0 7D 50 03 00 03 40 01 F7"},
          {"write", "@1 F0 7D 50 03 00 04 41 01 F7"},
          {"sum", "@1 F0 7D 50 03 00 04 42 00 F7"}}},
        {"model#1:corrupt=40^FF", {{"model", model}}}, // beyond the answer: no effect
        {"write#1:delay=6000", {{"write", "@6001 F0 7D 50 03 00 04 41 00 F7"}}},
        {"model#*:delay=5,model#1:delay=7", {{"model", "@13 " + std::string(kModelReply)}}},
        {"model#1:split=3", {{"model", "@1 F0 7D 50 | @1 03 00 00 42 4E 56 31 30 F7"}}},
        {"model#1:split=12", {{"model", model}}}, // at the end: nothing to split
        {"model#1:merge",
         {{"model", ""}, {"baud-up", model + " F0 7D 50 03 00 05 40 01 F7"}, {"model", model}}},
        {"model#1:merge,baud-up#1:drop",
         {{"model", ""}, {"baud-up", ""}, {"baud-reset", model + " F0 7D 50 03 00 05 41 01 F7"}}},
        {"model#1:merge,baud-up#1:split=4",
         {{"model", ""},
          {"baud-up", "@1 F0 7D 50 03 | @1 00 00 42 4E 56 31 30 F7 F0 7D 50 03 00 05 40 01 F7"}}},
        {"mode-on#1:unplug=50,mode-on#1:replug=3000",
         {{"mode-on", "@1 F0 7D 50 03 00 00 40 01 F7 | unplug@50 | replug@3000"}}},
        {"mode-on#1:drop,mode-on#1:unplug=50", {{"mode-on", "unplug@50"}}},
        {"model#1:status=05,model#1:corrupt=7^01",
         {{"model", "@1 F0 7D 50 03 00 00 42 04 F7"}}}, // in the order written
        {"area#*:status=00", {{"area", "@1 F0 7D 50 03 00 03 41 00 F7"}}},
    };
    for (const Case& c : cases) {
        FaultPlan plan;
        std::string error;
        ASSERT_TRUE(ParseFaultPlan(c.plan, plan, error)) << c.plan << ": " << error;
        // A new instrument for each case, so that no mode, open block or held answer carries over
        // from the one before.
        VirtualInstrument instrument;
        instrument.SetFaultPlan(plan);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const std::vector<uint8_t> msg = Request(c.steps[i].request);
            EXPECT_EQ(Describe(instrument.Receive(msg.data(), msg.size())), c.steps[i].outcome)
                << c.plan << ", step " << i + 1 << " (" << c.steps[i].request << ")";
        }
    }
}

TEST(FaultRules, ResentPacketIsStoredOnceAccepted) {
    FaultPlan plan;
    std::string error;
    // resend=1 refuses the first sending of the first packet and lets the second through.
    ASSERT_TRUE(ParseFaultPlan("packet#1:resend=1", plan, error)) << error;
    VirtualInstrument instrument;
    instrument.SetFaultPlan(plan);
    ASSERT_EQ(AskStatus(instrument, Request("mode-on")), kStatusOk);
    ASSERT_EQ(AskStatus(instrument, Request("header")), kStatusOk);
    ASSERT_EQ(AskStatus(instrument, Request("packet")), kStatusResend);
    // This refusal does not close the block: the packet and the write that follow are accepted
    // without a new header.
    EXPECT_EQ(AskStatus(instrument, Request("write")), 0x00) << "the refused packet was not kept";
    ASSERT_EQ(AskStatus(instrument, Request("packet")), kStatusOk);
    ASSERT_EQ(AskStatus(instrument, Request("write")), kStatusOk);
    EXPECT_EQ(AskStatus(instrument, Request("sum")), kStatusOk);
    // Device 0 is read because no request selected another. The 82 also shows that a byte above 7F
    // survives the seven-bit packing.
    EXPECT_EQ(instrument.Read(0, 0x1000, 3), HexBytes("41 82 7F"));
}

} // namespace
} // namespace qvz
