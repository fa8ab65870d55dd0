/*
 * Checks the text form of a fault plan, a comma-separated list of rules that ParseFaultPlan reads
 * and FormatFaultPlan writes. Accepted texts are parsed and formatted again, and comparing the
 * result with the input covers fields that are not looked at one by one. Refused texts must give a
 * fitting reason and leave the caller's plan as it was.
 */
#include "testing/peer/FaultPlan.h"

#include <gtest/gtest.h>

namespace qvz {
namespace {

TEST(FaultPlanParse, ReadsTheDocumentedExample) {
    // The example is taken from the grammar text itself, so the documentation and the parser
    // cannot drift apart unnoticed.
    const std::string_view grammar = kFaultPlanGrammar;
    const size_t at = grammar.find("Example: ");
    ASSERT_NE(at, std::string_view::npos);
    // 9 is the length of "Example: ". Everything after it is parsed, so the example has to stay
    // the last thing in the grammar text.
    const std::string_view example = grammar.substr(at + 9);

    FaultPlan plan;
    std::string error;
    ASSERT_TRUE(ParseFaultPlan(example, plan, error)) << error;
    // The second value is the request number. Its 0 stands for "#*", which is free for that use
    // because "#0" is refused as a number.
    const std::vector<FaultRule> expected = {
        {RequestKind::Packet, 3, FaultAction::Resend, 2, 0},
        {RequestKind::Header, 1, FaultAction::Status, 0x00, 0},
        {RequestKind::Model, 0, FaultAction::Drop, 0, 0},
        {RequestKind::Sum, 2, FaultAction::Corrupt, 7, 0x01},
        {RequestKind::ModeOn, 1, FaultAction::Unplug, 50, 0},
    };
    EXPECT_EQ(plan.rules, expected);
    EXPECT_EQ(FormatFaultPlan(plan), example);
}

TEST(FaultPlanParse, EveryActionAndKindRoundTrips) {
    // 4294967295 is the largest 32-bit value and is accepted both as a request number and as a
    // delay; the refusal table has 4294967296 as a request number.
    const std::string text = "model#*:drop,mode-on#1:unplug=0,mode-off#2:replug=3000,"
                             "baud-up#1:status=7F,baud-reset#4294967295:delay=4294967295,"
                             "device#1:split=1,header#9:merge,packet#*:resend=4,"
                             "write#1:corrupt=0^FF,sum#1:drop,area#2:delay=1";
    FaultPlan plan;
    std::string error;
    ASSERT_TRUE(ParseFaultPlan(text, plan, error)) << error;
    EXPECT_EQ(plan.rules.size(), 11u);
    EXPECT_EQ(FormatFaultPlan(plan), text);

    const std::string drawn = "start:unplug=10,start:replug=900,model#1:extend=0A7F,"
                              "model#2:insert=F8@3,model#3:before=F041F7,model#3:after=7F,"
                              "header#1:duplicate,header#2:duplicate=500,packet#9:split=3/7@20,"
                              "packet#10:request-corrupt=12^40,sum#1:device-change=0,"
                              "write#1:short-data=5^407F90,write#1:short-error=6^000001,"
                              "start:short-more=7^007FB0";
    // The plan still holds the eleven rules from above. A successful parse replaces them, so the
    // indices below count from the start of this text.
    ASSERT_TRUE(ParseFaultPlan(drawn, plan, error)) << error;
    EXPECT_EQ(FormatFaultPlan(plan), drawn);
    EXPECT_TRUE(plan.rules[0].atStart);
    // For "split=3/7@20", cuts holds only the positions after the first, here 7, and stepMs is the
    // 20 behind the "@".
    EXPECT_EQ(plan.rules[8].cuts, std::vector<uint32_t>{7});
    EXPECT_EQ(plan.rules[8].stepMs, 20u);

    // Blanks and tabs around a rule are dropped and hex digits come back in upper case, so such
    // text does not return as it was typed.
    ASSERT_TRUE(ParseFaultPlan("  sum#2:corrupt=7^a0 ,\tmodel#1:status=fe ", plan, error));
    EXPECT_EQ(FormatFaultPlan(plan), "sum#2:corrupt=7^A0,model#1:status=FE");
    // Blank text is a valid plan without rules, whereas an empty rule next to a comma is an error.
    ASSERT_TRUE(ParseFaultPlan("  ", plan, error));
    EXPECT_TRUE(plan.rules.empty());
}

TEST(FaultPlanParse, RejectsMalformedTextWithAReason) {
    struct Case {
        const char* text;
        // A fragment to be found in the message, not the whole of it. Rule numbers in messages
        // count from 1, so the empty rule after "model#1:drop," is rule 2.
        const char* error;
    };
    const Case cases[] = {
        {"packet", "fault rule 1 \"packet\": a rule is KIND#N:ACTION or KIND#*:ACTION"},
        {"packet:drop#1", "a rule is KIND#N:ACTION"},
        {"packets#1:drop", "unknown request kind \"packets\""},
        {"unknown#1:drop", "unknown request kind"},
        {"packet#0:drop", "a request number from 1, or *"},
        {"packet#x:drop", "a request number from 1, or *"},
        {"packet#4294967296:drop", "a request number from 1, or *"},
        {"packet#:drop", "a request number from 1, or *"},
        {"packet#1:explode", "unknown action \"explode\""},
        {"packet#1:", "unknown action \"\""},
        {"packet#1:drop=3", "drop takes no value"},
        {"packet#1:merge=1", "merge takes no value"},
        {"packet#1:status=1", "status needs two hexadecimal digits"},
        {"packet#1:status=GG", "status needs two hexadecimal digits"},
        {"packet#1:status", "status needs two hexadecimal digits"},
        {"header#1:resend=2", "resend aims at packet requests only"},
        {"packet#1:resend=0", "resend needs a decimal number from 1"},
        {"model#1:split=0", "split needs a decimal number from 1"},
        {"sum#2:corrupt=7", "corrupt needs a decimal position and two hexadecimal digits"},
        {"sum#2:corrupt=x^01", "corrupt needs a decimal position"},
        {"sum#2:corrupt=7^1", "corrupt needs a decimal position"},
        {"write#1:delay=", "delay needs a decimal number of milliseconds"},
        {"write#1:delay=-5", "delay needs a decimal number of milliseconds"},
        {"write#1:unplug=99999999999", "unplug needs a decimal number of milliseconds"},
        {"model#1:drop,", "fault rule 2 \"\": empty rule"},
        {",model#1:drop", "fault rule 1 \"\": empty rule"},
        {"model#1:drop,model#2:drop,x", "fault rule 3 \"x\""},
        {"model#1:split=3/2", "rising positions"},
        {"model#1:split=3@", "rising positions"},
        {"model#1:insert=F8", "insert needs two hexadecimal digits and a decimal position"},
        {"model#1:before=F", "before needs pairs of hexadecimal digits"},
        {"model#1:extend", "extend needs pairs of hexadecimal digits"},
        {"model#1:duplicate=0", "duplicate takes no value, or milliseconds from 1"},
        {"model#1:short-data=5^123456789", "short-data needs milliseconds and up to 8"},
        {"start:drop", "at the start only unplug, replug, device-change and short-* apply"},
        {"start:unplug", "unplug needs a decimal number of milliseconds"},
    };
    for (const Case& c : cases) {
        FaultPlan plan;
        // With a rule already in place, a parser that clears the plan or adds to it before failing
        // is caught. "model#1:drop,model#2:drop,x" needs this most: two good rules are read before
        // the bad one, and neither may remain.
        plan.rules.push_back({RequestKind::Area, 1, FaultAction::Merge, 0, 0});
        const FaultPlan before = plan;
        std::string error;
        EXPECT_FALSE(ParseFaultPlan(c.text, plan, error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
        EXPECT_EQ(plan, before) << c.text << ": a failed parse leaves the plan";
    }
}

} // namespace
} // namespace qvz
