/*
 * Runs fault plans, written as text, against a simulated instrument and compares what each request
 * brings about. A plan is parsed, handed to a peer together with the instrument, and then named
 * requests are sent one after another; the resulting actions are turned into one line of text for
 * comparison. The peer keeps state between requests, such as rule counts and held-back answers, so
 * the order of the steps is part of each expectation. Separate tests cover rules that fire at the
 * start and the storing of a packet that was first refused.
 */
#include "instrument/VirtualInstrument.h"
#include "testing/peer/InstrumentPeer.h"
#include "tests/instrument/InstrumentFixture.h"
#include "tests/protocol/HexBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace qvz {
namespace {

using namespace qvz::test;

// Short names for the requests of a small block conversation.
std::vector<uint8_t> Request(const std::string& name) {
    // The requests belong together: header, packet and sum all describe the three bytes 41 82 7F
    // at 0x1000, whose sum is 0x142. Changing one means changing the others. An unknown name makes
    // at() throw, so a misspelt step cannot pass for an empty request.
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

// What one request brought about: "@delay hex" per buffer, "unplug@ms", "replug@ms",
// "change@ms", "short@ms kind hex".
std::string Describe(const std::vector<PeerAction>& actions) {
    std::string text;
    for (const PeerAction& a : actions) {
        if (!text.empty()) {
            text += " | ";
        }
        const std::string at = "@" + std::to_string(a.delayMs);
        switch (a.kind) {
        case PeerAction::Kind::Reply:
            text += at + " " + HexString(a.bytes);
            break;
        case PeerAction::Kind::Unplug:
            text += "unplug" + at;
            break;
        case PeerAction::Kind::Replug:
            text += "replug" + at;
            break;
        case PeerAction::Kind::DeviceChange:
            text += "change" + at;
            break;
        case PeerAction::Kind::ShortMessage: {
            static constexpr const char* kKinds[] = {"data", "error", "more"};
            char word[12];
            std::snprintf(word, sizeof word, "%06X", a.shortMessage);
            // The enumerator's value serves as the index, so the words must stay in the order of
            // the enumerators.
            text += "short" + at + " " + kKinds[static_cast<int>(a.shortKind)] + " " + word;
            break;
        }
        }
    }
    return text;
}

// Each request goes in at time 0, so the delays of later steps count from the same moment as those
// of the first. OnMessage has to return true even when a rule drops the answer.
std::vector<PeerAction> Send(InstrumentPeer& peer, const std::vector<uint8_t>& msg) {
    std::vector<PeerAction> actions;
    EXPECT_TRUE(peer.OnMessage(msg.data(), msg.size(), 0, actions));
    return actions;
}

// Joins the bytes of all actions before looking, so an answer in pieces still counts. A status
// reply has nine bytes with the status at position 7; a dropped answer or a model text gives -1.
int AskStatus(InstrumentPeer& peer, const std::vector<uint8_t>& msg) {
    std::vector<uint8_t> reply;
    for (const PeerAction& action : Send(peer, msg)) {
        reply.insert(reply.end(), action.bytes.begin(), action.bytes.end());
    }
    return reply.size() == 9 && reply[8] == kSysExEnd ? reply[7] : -1;
}

constexpr const char* kModelReply = "F0 7D 50 03 00 00 42 4E 56 31 30 F7";

// A rule names a request, which occurrence it aims at (a number, or * for all of them) and what to
// do. Positions count from 0 and ^ is an exclusive or: corrupt=7^01 turns status 01 into 00. Rules
// for the same request add up in the order written, so status=05 followed by that corrupt gives
// 04.
TEST(FaultRules, EachRuleDoesWhatItSays) {
    struct Step {
        const char* request;
        std::string outcome;
    };
    // The steps of a case share one peer, so occurrence numbers run on from step to step.
    struct Case {
        const char* plan;
        std::vector<Step> steps;
    };
    // Without a rule the answer comes after 1 ms. Delays are added to that: 5 and 7 give 13, and
    // 6000 gives 6001.
    const std::string model = std::string("@1 ") + kModelReply;
    // A merged answer is held back and put in front of the next one that goes out. If that next
    // answer is dropped, the held one waits further: model joins baud-reset when baud-up is lost.
    // A split on the later request cuts the joined buffer, so split=4 falls inside the model text.
    // Actions need not be in time order, as duplicate=500 lists the copy at 501 before the one at
    // 1.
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
        // What the fault simulation draws, written as rules.
        {"model#1:extend=0102", {{"model", "@1 F0 7D 50 03 00 00 42 4E 56 31 30 01 02 F7"}}},
        {"model#1:insert=F8@0,model#1:before=F041F7,model#1:after=7F",
         {{"model", "@1 F0 41 F7 F8 " + std::string(kModelReply) + " 7F"}}},
        {"model#1:duplicate", {{"model", model + " " + kModelReply}}},
        {"model#1:duplicate=500", {{"model", "@501 " + std::string(kModelReply) + " | " + model}}},
        {"model#1:split=3/6@2", {{"model", "@1 F0 7D 50 | @3 03 00 00 | @5 42 4E 56 31 30 F7"}}},
        // No delivery may cut into one that comes in pieces.
        {"model#1:split=3@10",
         {{"model", "@1 F0 7D 50 | @11 03 00 00 42 4E 56 31 30 F7"},
          {"baud-up", "@12 F0 7D 50 03 00 05 40 01 F7"}}},
        {"model#1:request-corrupt=6^01", {{"model", ""}}}, // no longer a request
        {"mode-on#1:device-change=40,mode-on#1:short-data=5^407F90,mode-on#1:short-error=6^1,"
         "mode-on#1:short-more=7^007FB0",
         {{"mode-on", "@1 F0 7D 50 03 00 00 40 01 F7 | change@40 | short@5 data 407F90 | "
                      "short@6 error 000001 | short@7 more 007FB0"}}},
    };
    for (const Case& c : cases) {
        // A fresh instrument and peer for each case; counts or a held answer left from an earlier
        // plan would shift the outcomes.
        VirtualInstrument instrument;
        FaultPlan plan;
        std::string error;
        ASSERT_TRUE(ParseFaultPlan(c.plan, plan, error)) << c.plan << ": " << error;
        InstrumentPeer peer(instrument, plan);
        // Resends do not use up occurrence numbers. With packet#1:resend=2 the first two tries get
        // status 02 and the third 01, and the fourth send is already packet 2. With packet#* the
        // statuses alternate 02, 01, 02, 01.
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(Describe(Send(peer, Request(c.steps[i].request))), c.steps[i].outcome)
                << c.plan << ", step " << i + 1 << " (" << c.steps[i].request << ")";
        }
    }
}

TEST(FaultRules, StartRulesActBeforeAnyRequest) {
    VirtualInstrument instrument;
    FaultPlan plan;
    std::string error;
    // The start rules stand on both sides of the model rule, so they have to be picked out by
    // their trigger and not by their place in the plan.
    ASSERT_TRUE(ParseFaultPlan("start:unplug=100,model#1:drop,start:replug=900", plan, error))
        << error;
    InstrumentPeer peer(instrument, plan);
    std::vector<PeerAction> actions;
    // Yields the start actions alone; the drop rule waits for the first model request below.
    peer.OnStart(0, actions);
    EXPECT_EQ(Describe(actions), "unplug@100 | replug@900");
    EXPECT_EQ(Describe(Send(peer, Request("model"))), "");
}

TEST(FaultRules, ResentPacketIsStoredOnceAccepted) {
    VirtualInstrument instrument;
    FaultPlan plan;
    std::string error;
    ASSERT_TRUE(ParseFaultPlan("packet#1:resend=1", plan, error)) << error;
    InstrumentPeer peer(instrument, plan);
    ASSERT_EQ(AskStatus(peer, Request("mode-on")), kStatusOk);
    ASSERT_EQ(AskStatus(peer, Request("header")), kStatusOk);
    ASSERT_EQ(AskStatus(peer, Request("packet")), kStatusResend);
    // The write must fail here: had the refused packet been stored, the three planned bytes would
    // be complete and the later resend would prove nothing.
    EXPECT_EQ(AskStatus(peer, Request("write")), 0x00) << "the refused packet was not kept";
    ASSERT_EQ(AskStatus(peer, Request("packet")), kStatusOk);
    ASSERT_EQ(AskStatus(peer, Request("write")), kStatusOk);
    // The checksum 0x142 covers the bytes once, so a packet stored wrongly would show up here as
    // well as in the read below.
    EXPECT_EQ(AskStatus(peer, Request("sum")), kStatusOk);
    EXPECT_EQ(instrument.Read(0, 0x1000, 3), HexBytes("41 82 7F"));
    EXPECT_EQ(instrument.RequestCount(RequestKind::Packet), 2u) << "the refused one counts";
}

} // namespace
} // namespace qvz
