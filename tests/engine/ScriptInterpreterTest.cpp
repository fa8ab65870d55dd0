#include "EngineFixture.h"

#include "app/MessageTexts.h"
#include "protocol/Replies.h"

#include <cctype>
#include <string>
#include <vector>

namespace qvz::test {
namespace {

// Turns a case's description into a test name, for any case type with a member what. Characters
// other than letters and digits become underscores, as the test framework demands, so two
// descriptions in one suite must differ in more than punctuation.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.what;
    for (char& ch : name) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can have.
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
}

class ScriptInterpreterTest : public EngineFixture {
protected:
    // Builds the instrument's answer to an area read. The vector starts at 9 bytes plus twice the
    // data, as room for the encoded form, and is then cut to the length the builder returns.
    std::vector<uint8_t> AreaReply(const std::vector<uint8_t>& data) {
        std::vector<uint8_t> reply(9 + data.size() * 2);
        reply.resize(BuildAreaDataReply(data.data(), data.size(), reply.data()));
        return reply;
    }
};

TEST_F(ScriptInterpreterTest, EmptyScriptEndsOnTheFirstStep) {
    const auto handled = Run("");
    // The end is noticed by a step that finds no line left, so even an empty script takes one
    // step.
    EXPECT_EQ(handled, (std::vector<uint32_t>{EV_SCRIPT_BEGIN, EV_SCRIPT_STEP}));
    EXPECT_TRUE(scriptEnded);
}

TEST_F(ScriptInterpreterTest, CommentsAndEmptyLinesTakeOneStepEach) {
    const auto handled = Run("# one\r\n\r\n; two\r\n\n#last");
    EXPECT_EQ(Count(handled, EV_SCRIPT_STEP), 5 + 1);
    EXPECT_TRUE(scriptEnded);
    EXPECT_TRUE(host.Boxes().empty());
}

class CommentStartTest : public ScriptInterpreterTest,
                         public ::testing::WithParamInterface<char> {};

// Read as a command, such a line would run what follows its comma as a line of its own.
TEST_P(CommentStartTest, RunsNothingBehindAComma) {
    dlg.m_keyword = "old";
    // The IF line gives the script a second line with no reply to wait for. If the text behind the
    // comma were run as a line, both the keyword and the step count would change.
    const auto handled = Run(std::string(1, GetParam()) + ",KEYWORD,new\r\nIF\r\n");
    EXPECT_EQ(dlg.m_keyword, "old");
    EXPECT_EQ(Count(handled, EV_SCRIPT_STEP), 2 + 1) << "one step per line";
    EXPECT_TRUE(scriptEnded);
}

INSTANTIATE_TEST_SUITE_P(Starts, CommentStartTest, ::testing::Values('#', ';'),
                         [](const ::testing::TestParamInfo<char>& info) {
                             return std::string(info.param == '#' ? "Hash" : "Semicolon");
                         });

TEST_F(ScriptInterpreterTest, EveryTokenMovesTheAllBar) {
    Run("KEYWORD,abc\r\n# no token\r\nIF\r\nMODEL_NAME,x,y");
    EXPECT_EQ(barPosts, 6); // KEYWORD, abc, IF, MODEL_NAME, x, and y read as a line
    // The last token has no line end behind it, yet the position moves past the place where one
    // would be. It can therefore end up one beyond the length, and a check for the end must not
    // rely on equality.
    EXPECT_EQ(dlg.m_scriptPos, dlg.m_scriptLength + 1);
    EXPECT_TRUE(scriptEnded);
}

// One script and what it does to a keyword that was set before. A line that is ignored and a line
// that fails both leave old in place; scriptError tells them apart.
struct KeywordCase {
    const char* what;
    std::string script;
    std::string keyword; // m_keyword when the script has ended ("old" was there before)
    bool scriptError;
};

class KeywordLineTest : public ScriptInterpreterTest,
                        public ::testing::WithParamInterface<KeywordCase> {};

TEST_P(KeywordLineTest, StoresWhatTheLineSays) {
    const KeywordCase& c = GetParam();
    dlg.m_keyword = "old";
    Run(c.script);
    EXPECT_EQ(dlg.m_keyword, c.keyword);
    EXPECT_EQ(scriptEnded, !c.scriptError);
    EXPECT_EQ(host.BoxTexts(), c.scriptError ? std::vector<std::string>{"Script Error."}
                                             : std::vector<std::string>{});
}

// The longest keyword that is accepted; one character more is a script error.
const std::string k44(44, 'k');

// All quotes are removed, not just an outer pair, while blanks stay. The length is checked after
// that, so 44 characters in quotes pass although the token has 46. A blank before or after the
// command word makes the line unknown, and an unknown line is passed over without an error. At the
// end of the script a keyword without a line end is stored as empty.
INSTANTIATE_TEST_SUITE_P(
    Lines, KeywordLineTest,
    ::testing::Values(
        KeywordCase{"plain", "KEYWORD,abc\r\n", "abc", false},
        KeywordCase{"small letters", "keyword,abc\r\n", "abc", false},
        KeywordCase{"quotes removed, blanks kept", "KEYWORD, \"a b\"c\"\r\n", " a bc", false},
        KeywordCase{"last line: the token runs to the end", "KEYWORD,abc", "", false},
        KeywordCase{"LF alone: the token would run into the next line",
                    "KEYWORD,k1\nKEYWORD,k2\r\n", "old", true},
        KeywordCase{"CR alone ends the line", "KEYWORD,k1\rKEYWORD,k2\r", "k2", false},
        KeywordCase{"blank before the keyword", " KEYWORD,abc\r\n", "old", false},
        KeywordCase{"blank after the keyword", "KEYWORD ,abc\r\n", "old", false},
        KeywordCase{"44 characters", "KEYWORD," + k44 + "\r\n", k44, false},
        KeywordCase{"44 characters once the quotes are gone", "KEYWORD,\"" + k44 + "\"\r\n", k44,
                    false},
        KeywordCase{"45 characters", "KEYWORD," + k44 + "k\r\n", "old", true}),
    CaseName<KeywordCase>);

struct LineEndCase {
    const char* what;
    const char* end;
    bool runs;
};

class LineEndTest : public ScriptInterpreterTest,
                    public ::testing::WithParamInterface<LineEndCase> {};

// Comment and empty lines end at any line end; a command line ended by LF alone would run on
// into the lines after it, so the run stops at the first one, before it has done anything.
TEST_P(LineEndTest, CommandLinesNeedACr) {
    const LineEndCase& c = GetParam();
    const std::string e = c.end;
    dlg.m_keyword = "old";
    Run("# notes" + e + e + "KEYWORD,abc" + e + "IF" + e + "MODEL_NAME,x" + e + "ENDIF" + e +
        "KEYWORD,def" + e);
    EXPECT_EQ(scriptEnded, c.runs);
    EXPECT_EQ(dlg.m_keyword, c.runs ? "def" : "old");
    EXPECT_EQ(dlg.m_ifState, c.runs ? IF_PENDING : IF_NONE);
    if (c.runs) {
        EXPECT_TRUE(host.Boxes().empty());
    } else {
        EXPECT_EQ(host.BoxTexts(), std::vector<std::string>{"Script Error."});
        EXPECT_EQ(dlg.m_lineStart, 9u); // the KEYWORD line, after the comment and the empty one
        EXPECT_FALSE(HasPostedOtherThanBarPos());
        ExpectStoppedOpen();
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, LineEndTest,
                         ::testing::Values(LineEndCase{"CR_LF", "\r\n", true},
                                           LineEndCase{"CR_alone", "\r", true},
                                           LineEndCase{"LF_alone", "\n", false}),
                         CaseName<LineEndCase>);

// A request line, the wait state it leaves, and the event and the two command bytes of the reply
// that ends this wait.
struct RequestCase {
    std::string line;
    uint8_t wait;
    uint32_t replyEvent;
    uint8_t command, subCommand;
};

class RequestLineTest : public ScriptInterpreterTest,
                        public ::testing::WithParamInterface<RequestCase> {};

// The script stands at a request until its reply has come; whatever follows a comma on the
// line is then read as a line of its own.
TEST_P(RequestLineTest, GoesOnWhenTheReplyComes) {
    const RequestCase& c = GetParam();
    Run(c.line + ",KEYWORD,rest\r\nKEYWORD,next\r\n");
    EXPECT_EQ(dlg.m_waitKind, c.wait);
    EXPECT_EQ(dlg.m_keyword, "");
    EXPECT_FALSE(HasPostedOtherThanBarPos());

    Reply(c.replyEvent, StatusReply(c.command, c.subCommand, 0x01));
    EXPECT_TRUE(scriptEnded);
    EXPECT_EQ(dlg.m_keyword, "next");
    EXPECT_TRUE(host.Boxes().empty());
}

// One of the commands is in small letters, since letter case makes no difference. The device line
// already has a number and a name of its own, so there the added text follows its last argument.
INSTANTIATE_TEST_SUITE_P(
    Commands, RequestLineTest,
    ::testing::Values(
        RequestCase{"SET_UPDATE_MODE_ON", WAIT_MODE_ON, EV_ACK_MODE_ON, 0x00, 0x40},
        RequestCase{"set_update_mode_off", WAIT_MODE_OFF, EV_ACK_MODE_OFF, 0x00, 0x41},
        RequestCase{"UP_BAUDRATE", WAIT_BAUD_UP, EV_ACK_BAUD_UP, 0x05, 0x40},
        RequestCase{"RESET_BAUDRATE", WAIT_BAUD_RESET, EV_ACK_BAUD_RESET, 0x05, 0x41},
        RequestCase{"SET_UPDATE_DEVICE, 1A ,MAIN", WAIT_DEVICE, EV_ACK_DEVICE, 0x01, 0x41}));

TEST_F(ScriptInterpreterTest, SetUpdateDeviceTakesTheTrimmedNumber) {
    Run("SET_UPDATE_DEVICE, 1A ,MAIN\r\n");
    // 1A is read as hexadecimal 26, and the blanks around it do not count.
    EXPECT_EQ(dlg.m_deviceIndex, 0x1Au);
}

struct RefusedCase {
    const char* what;
    std::string script;
    std::string box;
    // Set where the missing line end is part of the case; otherwise the test adds one and a
    // KEYWORD line as a probe.
    bool lastLine = false; // the script ends with the line, without a line end
};

class SlotsFixture : public ScriptInterpreterTest {
protected:
    void SetUp() override {
        // Slots 0 and 1 hold 0x20 bytes, so offset 1F is the last valid one and 20 is the end.
        // Slot 2 is larger than the 3576 bytes an area check may cover, which lets that limit be
        // tested apart from the slot's size. Slots not filled here stay empty, and the cases use
        // slot 5 for that.
        FillSlot(0, std::vector<uint8_t>(0x20, 0xAA));
        FillSlot(1, std::vector<uint8_t>(0x20, 0xBB));
        FillSlot(2, std::vector<uint8_t>(4000, 0xCC));
        FillSlot(3, std::vector<uint8_t>(0x20, 0xDD), ""); // data but no name
    }
};

class RefusedLineTest : public SlotsFixture, public ::testing::WithParamInterface<RefusedCase> {};

// The line shows its box and the run goes no further: nothing posted, nothing awaited.
TEST_P(RefusedLineTest, StopsTheRun) {
    const RefusedCase& c = GetParam();
    Run(c.lastLine ? c.script : c.script + "\r\nKEYWORD,never\r\n");
    EXPECT_EQ(host.BoxTexts(), std::vector<std::string>{c.box});
    EXPECT_FALSE(HasPostedOtherThanBarPos());
    EXPECT_FALSE(scriptEnded);
    EXPECT_FALSE(closed);
    EXPECT_EQ(dlg.m_keyword, "");
    ExpectStoppedOpen();
}

const std::string kScriptError = "Script Error.";

INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedLineTest,
    ::testing::Values(
        RefusedCase{"set device without name", "SET_UPDATE_DEVICE,1", kScriptError, true},
        RefusedCase{"set device above 7F", "SET_UPDATE_DEVICE,80,MAIN", kScriptError},
        RefusedCase{"set device past 8 bits", "SET_UPDATE_DEVICE,101,MAIN", kScriptError},
        RefusedCase{"set device as the last line", "MODEL_NAME,x\r\nSET_UPDATE_DEVICE,1,MAIN",
                    kScriptError, true},
        RefusedCase{"area check as the last line", "AREA_CHECK,0,0,0,10", kScriptError, true},
        RefusedCase{"keyword too long", "KEYWORD," + std::string(45, 'k'), kScriptError},
        RefusedCase{"open data file slot 32", "OPEN_DATA_FILE,32,main", kScriptError},
        RefusedCase{"area check slot 32", "AREA_CHECK,32,0,0,1", kScriptError},
        RefusedCase{"update block slot 32", "UPDATE_BLOCK,0,10,32,0", kScriptError},
        RefusedCase{"update device slot FFFFFFFF", "UPDATE_DEVICE,0,10,FFFFFFFF", kScriptError},
        RefusedCase{"update block missing offset", "UPDATE_BLOCK,0,10,1", kScriptError, true},
        RefusedCase{"update device offset at the end", "UPDATE_DEVICE,0,10,1,20", kScriptError},
        RefusedCase{"update device offset past the end", "UPDATE_DEVICE,0,10,1,21", kScriptError},
        RefusedCase{"update device block size 0", "UPDATE_DEVICE,0,0,1", kScriptError},
        RefusedCase{"update area block size 0", "UPDATE_AREA,0,0,0,0,10", kScriptError},
        RefusedCase{"update area length 0", "UPDATE_AREA,0,10,0,0,0", kScriptError},
        RefusedCase{"update area past slot 0", "UPDATE_AREA,0,10,0,10,11", kScriptError},
        RefusedCase{"update area line end after the third", "UPDATE_AREA,0,10,0\r\n0,10",
                    kScriptError},
        RefusedCase{"area check above 3576", "AREA_CHECK,2,0,0,DF9", kScriptError},
        RefusedCase{"update block offset at the end", "UPDATE_BLOCK,0,10,1,20", kScriptError},
        RefusedCase{"update block offset past the end", "UPDATE_BLOCK,0,10,1,21", kScriptError},
        RefusedCase{"a command line ended by LF alone", "MODEL_NAME,x\nKEYWORD,a", kScriptError},
        RefusedCase{"a keyword ended by LF alone", "SET_UPDATE_MODE_OFF\nKEYWORD,a", kScriptError},
        RefusedCase{"an entry name ended by LF alone", "OPEN_DATA_FILE,6,main\nKEYWORD,a",
                    kScriptError},
        RefusedCase{"a slot number ended by LF alone", "OPEN_DATA_FILE,6\nmain\r\nKEYWORD,a",
                    kScriptError},
        RefusedCase{"a transfer argument ended by LF alone", "UPDATE_BLOCK,0,10,1,0\nKEYWORD,a",
                    kScriptError},
        RefusedCase{"area check past the data", "AREA_CHECK,0,1,0,20", kScriptError},
        RefusedCase{"area check offset wraps", "AREA_CHECK,0,FFFFFFFF,0,2", kScriptError},
        RefusedCase{"update block slot without name", "UPDATE_BLOCK,0,10,3,0", kMsgError},
        RefusedCase{"area check slot without name", "AREA_CHECK,3,0,0,1", kMsgError}),
    CaseName<RefusedCase>);

struct AcceptedCase {
    const char* what;
    std::string line;
    uint8_t wait; // WAIT_NONE: the script went on to its end
};

class AcceptedLineTest : public SlotsFixture, public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(AcceptedLineTest, GoesOn) {
    const AcceptedCase& c = GetParam();
    Run(c.line + "\r\n");
    EXPECT_TRUE(host.Boxes().empty());
    EXPECT_EQ(dlg.m_waitKind, c.wait);
    EXPECT_EQ(scriptEnded, c.wait == WAIT_NONE);
}

// These are the counterparts of the refused lines, exactly on the limits: offset 10 plus length 10
// is the slot's end, 1F its last byte, and DF8 is 3576. On an empty slot the line is skipped
// before its other arguments are judged, so a block size of 0 or an area above 3576 is no error
// there. The third argument of UPDATE_AREA is not read as a number, so ZZ* passes.
INSTANTIATE_TEST_SUITE_P(
    Lines, AcceptedLineTest,
    ::testing::Values(
        AcceptedCase{"update area up to the end of slot 0", "UPDATE_AREA,0,10,0,10,10",
                     WAIT_BLOCK_HEADER},
        AcceptedCase{"update area third argument unused", "UPDATE_AREA,0,10,ZZ*,0,20",
                     WAIT_BLOCK_HEADER},
        AcceptedCase{"update device from the last byte", "UPDATE_DEVICE,0,1000,1,1F",
                     WAIT_BLOCK_HEADER},
        AcceptedCase{"update block length 0", "UPDATE_BLOCK,0,0,1,0", WAIT_NONE},
        AcceptedCase{"update block empty slot", "UPDATE_BLOCK,0,10,5,0", WAIT_NONE},
        AcceptedCase{"update device empty slot past any offset", "UPDATE_DEVICE,0,0,5,99",
                     WAIT_NONE},
        AcceptedCase{"area check 3576 bytes", "AREA_CHECK,2,0,0,DF8", WAIT_AREA_READ},
        AcceptedCase{"area check up to the end", "AREA_CHECK,0,10,0,10", WAIT_AREA_READ},
        AcceptedCase{"update device empty slot block size 0", "UPDATE_DEVICE,0,0,5", WAIT_NONE},
        AcceptedCase{"area check empty slot", "AREA_CHECK,5,FFFF,0,10", WAIT_NONE},
        AcceptedCase{"area check above 3576 on an empty slot", "AREA_CHECK,5,0,0,DF9", WAIT_NONE},
        AcceptedCase{"update block from the last byte", "UPDATE_BLOCK,0,10,1,1F",
                     WAIT_BLOCK_HEADER}),
    CaseName<AcceptedCase>);

// The block holds what the slot has from the offset on: its header announces only those bytes.
TEST_F(SlotsFixture, UpdateBlockPastTheSlotsEndIsCutToItsData) {
    Run("UPDATE_BLOCK,100,10,1,1A\r\n");
    EXPECT_TRUE(host.Boxes().empty());
    EXPECT_EQ(dlg.m_waitKind, WAIT_BLOCK_HEADER);
    EXPECT_EQ(dlg.m_transferTotal, 6u);
    EXPECT_EQ(dlg.m_blockLength, 6u);
    EXPECT_EQ(dlg.m_slots[1].readPos, 0x1Au);
}

// With nothing in slot 0 a length and block size of 0 are no error: the line is skipped.
TEST_F(ScriptInterpreterTest, UpdateAreaOnAnEmptySlotZeroGoesOn) {
    Run("UPDATE_AREA,0,0,0,0,0\r\n");
    EXPECT_TRUE(scriptEnded);
    EXPECT_TRUE(host.Boxes().empty());
}

// IF, an area check of slot 0's bytes 2..5 and ENDIF around guarded lines.
class IfAreaCheckTest : public ScriptInterpreterTest {
protected:
    void SetUp() override {
        // The compared stretch includes 0x82, a byte with its top bit set, so the reply's encoding
        // has to carry all eight bits for the areas to match.
        FillSlot(0, {0, 1, 0x82, 0x7F, 4, 5, 6, 7});
        dlg.m_keyword = "old";
    }
    // The two replies differ from each other only in the last byte, so the comparison has to reach
    // the end of the area.
    std::vector<uint8_t> Same() { return AreaReply({0x82, 0x7F, 4, 5}); }
    std::vector<uint8_t> Different() { return AreaReply({0x82, 0x7F, 4, 6}); }

    // SET_UPDATE_MODE_OFF tells the two paths apart, because running it makes the script wait for
    // a reply while skipping it does not. Either way the script must arrive at KEYWORD,after.
    static constexpr const char* kGuarded = "IF\r\n"
                                            "AREA_CHECK, 0 ,2,100,4\r\n"
                                            "SET_UPDATE_MODE_OFF\r\n"
                                            "if\r\n"
                                            "ENDIF \r\n"
                                            "endif\r\n"
                                            "KEYWORD,after\r\n";
};

TEST_F(IfAreaCheckTest, EqualBytesSkipToTheFirstEndifInAnyLetterCase) {
    Run(kGuarded);
    ASSERT_EQ(dlg.m_waitKind, WAIT_AREA_READ);
    EXPECT_EQ(dlg.m_ifState, IF_PENDING);
    // Equal bytes mean that the area already holds the data. With an IF pending, the lines up to
    // ENDIF are skipped and the IF is used up.
    Reply(EV_AREA_DATA, Same());
    EXPECT_TRUE(scriptEnded);
    EXPECT_EQ(dlg.m_waitKind, WAIT_NONE); // SET_UPDATE_MODE_OFF was skipped
    EXPECT_EQ(dlg.m_keyword, "after");
    EXPECT_EQ(dlg.m_ifState, IF_NONE);
}

TEST_F(IfAreaCheckTest, DifferentBytesRunTheGuardedLinesAndLeaveIfPending) {
    Run(kGuarded);
    Reply(EV_AREA_DATA, Different());
    ASSERT_EQ(dlg.m_waitKind, WAIT_MODE_OFF);
    Reply(EV_ACK_MODE_OFF, StatusReply(0x00, 0x41, 0x01));
    EXPECT_TRUE(scriptEnded);
    EXPECT_EQ(dlg.m_keyword, "after");
    // Only a skip clears the state. When the guarded lines run, ENDIF is passed without effect and
    // the IF stays pending for a later area check.
    EXPECT_EQ(dlg.m_ifState, IF_PENDING);
}

TEST_F(IfAreaCheckTest, AFailedAreaChecksumCountsAsDifferent) {
    std::vector<uint8_t> reply = Same();
    // The byte before the end mark is the checksum. Flipping its lowest bit spoils the check while
    // the data still matches, so the result depends on the checksum alone.
    reply[reply.size() - 2] ^= 0x01;
    Run(kGuarded);
    Reply(EV_AREA_DATA, reply);
    EXPECT_EQ(dlg.m_waitKind, WAIT_MODE_OFF);
}

// 00 in the entry, FF (erased) in the instrument, the reply damaged: its complemented first
// byte reads 00, and only the failed checksum tells the areas apart.
TEST_F(IfAreaCheckTest, ADamagedReplyRunsTheGuardedLinesEvenWhenItsBytesLookEqual) {
    // Replaces the slot content from SetUp, since the test needs 00 as the first byte of the
    // compared area.
    FillSlot(0, {0x00, 1, 0x82, 0x7F});
    std::vector<uint8_t> reply = AreaReply({0xFF, 1, 0x82, 0x7F});
    reply[reply.size() - 2] ^= 0x01;
    Run("IF\r\nAREA_CHECK,0,0,100,4\r\nSET_UPDATE_MODE_OFF\r\nENDIF\r\n");
    Reply(EV_AREA_DATA, reply);
    ASSERT_EQ(dlg.m_areaBuffer[0], 0x00); // what the decode left: equal to the entry's byte
    EXPECT_EQ(dlg.m_waitKind, WAIT_MODE_OFF);
}

// A line ended by LF alone is refused in a skipped block as it is where the area differs: a
// data file that works only on an instrument already holding the area would pass its tests.
TEST_F(IfAreaCheckTest, ALineEndedByLfAloneInASkippedBlockIsAScriptError) {
    for (const bool same : {true, false}) {
        SCOPED_TRACE(same ? "skipped" : "run");
        host.Forget();
        dlg.m_ifState = IF_NONE;
        Run("IF\r\nAREA_CHECK,0,2,100,4\r\nMODEL_NAME,x\nKEYWORD,a\r\nENDIF\r\n");
        Reply(EV_AREA_DATA, same ? Same() : Different());
        EXPECT_EQ(host.BoxTexts(), std::vector<std::string>{"Script Error."});
        EXPECT_FALSE(scriptEnded);
        EXPECT_EQ(dlg.m_keyword, "old");
    }
}

// Without a pending IF the result of the comparison has no consequence, and the line after it
// runs.
TEST_F(IfAreaCheckTest, EqualBytesWithoutIfSkipNothing) {
    Run("AREA_CHECK,0,2,100,4\r\nKEYWORD,a\r\n");
    Reply(EV_AREA_DATA, Same());
    EXPECT_TRUE(scriptEnded);
    EXPECT_EQ(dlg.m_keyword, "a");
    EXPECT_EQ(dlg.m_ifState, IF_NONE);
}

TEST_F(IfAreaCheckTest, APendingIfOutlivesItsEndif) {
    // No area check stands between the first IF and its ENDIF, so the IF is still pending when the
    // later check finds equal bytes. That check then skips KEYWORD,a up to the last ENDIF, and the
    // old keyword remains.
    Run("IF\r\nENDIF\r\nAREA_CHECK,0,2,100,4\r\nKEYWORD,a\r\nENDIF\r\n");
    Reply(EV_AREA_DATA, Same());
    EXPECT_TRUE(scriptEnded);
    EXPECT_EQ(dlg.m_keyword, "old");
}

TEST_F(IfAreaCheckTest, ALengthOfZeroIsEqualWhateverTheReplyCarries) {
    Run("IF\r\nAREA_CHECK,0,0,100,0\r\nKEYWORD,a\r\nENDIF\r\n");
    // The reply brings four bytes although none were asked for. With nothing to compare the area
    // counts as equal, and the guarded KEYWORD line is skipped.
    Reply(EV_AREA_DATA, Different());
    EXPECT_TRUE(scriptEnded);
    EXPECT_EQ(dlg.m_keyword, "old");
}

// The bytes a short reply leaves out are not taken from an earlier read that held them.
TEST_F(IfAreaCheckTest, AReplyShorterThanTheAreaCountsAsDifferent) {
    // The first check succeeds and leaves all four matching bytes in the buffer. It also uses up
    // its IF, so the second block needs one of its own.
    Run("IF\r\nAREA_CHECK,0,2,100,4\r\nENDIF\r\n"
        "IF\r\nAREA_CHECK,0,2,100,4\r\nSET_UPDATE_MODE_OFF\r\nENDIF\r\n");
    Reply(EV_AREA_DATA, Same());
    ASSERT_EQ(dlg.m_waitKind, WAIT_AREA_READ);
    // Only the first two bytes arrive. If the 4 and 5 from the earlier read still counted, the
    // areas would look equal and SET_UPDATE_MODE_OFF would be skipped.
    Reply(EV_AREA_DATA, AreaReply({0x82, 0x7F}));
    EXPECT_EQ(dlg.m_waitKind, WAIT_MODE_OFF);
}

// A second Area data reply while the script waits for something else is ignored, as every
// other unawaited reply is: no compare, no extra script step.
TEST_F(IfAreaCheckTest, AnAreaReplyNotAwaitedTakesNoStep) {
    Run(kGuarded);
    Reply(EV_AREA_DATA, Different());
    ASSERT_EQ(dlg.m_waitKind, WAIT_MODE_OFF);
    const auto handled = Reply(EV_AREA_DATA, Same());
    // The event is taken from the queue, but no script step follows it. The late reply holds equal
    // bytes, so a comparison would have started a skip and changed the IF state.
    EXPECT_EQ(handled, std::vector<uint32_t>{EV_AREA_DATA});
    EXPECT_EQ(dlg.m_waitKind, WAIT_MODE_OFF);
    EXPECT_EQ(dlg.m_ifState, IF_PENDING);
}

} // namespace
} // namespace qvz::test
