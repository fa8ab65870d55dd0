#include "EngineFixture.h"

#include "engine/WaitBudgets.h"

#include <string>
#include <vector>

namespace qvz::test {
namespace {

using Bytes = std::vector<uint8_t>;

class ReplyHandling : public EngineFixture {
protected:
    ReplyHandling() { dlg.m_receiveEnabled = 1; }

    // Runs one reply through the classification and returns the events it posted.
    std::vector<uint32_t> Classify(const Bytes& reply) {
        host.ClearPosts();
        dlg.ClassifyReply(reply.data(), reply.size());
        return host.Posted();
    }
};

TEST_F(ReplyHandling, HeaderTest) {
    struct Case {
        Bytes reply;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {{0xF0, 0x7D, 0x50, 0x03, 0x00, 0x03, 0x40, 0x01, 0xF7}, true},
        {{0xF0, 0x7D, 0x5F, 0x03, 0x00, 0x03, 0x40, 0x01, 0xF7}, true},
        {{0xF0, 0x7D, 0x53, 0x03, 0x7F, 0x03, 0x40, 0x01, 0xF7}, true}, // byte 4 is not examined
        {{0xF0, 0x7D, 0x4F, 0x03, 0x00, 0x03, 0x40, 0x01, 0xF7}, false},
        {{0xF0, 0x7D, 0x60, 0x03, 0x00, 0x03, 0x40, 0x01, 0xF7}, false},
        {{0xF0, 0x7D, 0x50, 0x02, 0x00, 0x03, 0x40, 0x01, 0xF7}, false},
        {{0xF0, 0x7E, 0x50, 0x03, 0x00, 0x03, 0x40, 0x01, 0xF7}, false},
        {{0xF0, 0x7D, 0x50, 0xF7}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dlg.CheckReplyHeader(c.reply.data(), c.reply.size()), c.accepted)
            << testing::PrintToString(c.reply);
    }
}

TEST_F(ReplyHandling, ClassificationTable) {
    struct Case {
        uint8_t command, sub;
        uint32_t event; // 0: dropped
    };
    const std::vector<Case> cases = {
        {0x00, 0x40, EV_ACK_MODE_ON},
        {0x00, 0x41, EV_ACK_MODE_OFF},
        {0x00, 0x42, EV_MODEL_NAME},
        {0x01, 0x41, EV_ACK_DEVICE},
        {0x01, 0x42, EV_ACK_BLOCK_HEADER},
        {0x03, 0x40, EV_ACK_PACKET},
        {0x03, 0x41, EV_AREA_DATA},
        {0x04, 0x41, EV_ACK_WRITE_BLOCK},
        {0x04, 0x42, EV_BLOCK_SUM},
        {0x05, 0x40, EV_ACK_BAUD_UP},
        {0x05, 0x41, EV_ACK_BAUD_RESET},
        {0x02, 0x40, 0},
        {0x06, 0x40, 0},
        {0x05, 0x43, 0},
        {0x00, 0x02, 0},
        {0x01, 0x40, 0},
    };
    for (const Case& c : cases) {
        const auto events = Classify(StatusReply(c.command, c.sub, 0x01));
        if (c.event == 0) {
            EXPECT_TRUE(events.empty()) << int(c.command) << " " << int(c.sub);
        } else {
            EXPECT_EQ(events, std::vector<uint32_t>{c.event})
                << int(c.command) << " " << int(c.sub);
        }
    }
    dlg.m_receiveEnabled = 0;
    EXPECT_TRUE(Classify(StatusReply(0x03, 0x40, 0x01)).empty());
}

TEST_F(ReplyHandling, ModelNameIsCutAt104AndMayBeEmpty) {
    const Bytes head = {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x00, 0x42};
    Bytes empty = head;
    empty.push_back(0xF7);
    Classify(empty);
    EXPECT_EQ(dlg.m_modelName, "");

    Bytes longName = head;
    for (int i = 0; i < 120; ++i) {
        longName.push_back(static_cast<uint8_t>('A' + i % 26));
    }
    longName.push_back(0xF7);
    Classify(longName);
    ASSERT_EQ(dlg.m_modelName.size(), 104u);
    EXPECT_EQ(dlg.m_modelName, std::string(longName.begin() + 7, longName.begin() + 111));
}

TEST_F(ReplyHandling, SecondModelReplyOverwritesTheNameAndDoesNothingElse) {
    dlg.StartWait(WAIT_MODEL, WaitBudgetTicks(WAIT_MODEL));
    Bytes first = {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x00, 0x42, 'N', 'V', '1', '0', 0xF7};
    Bytes second = {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x00, 0x42, 'N', 'V', '2', '0', 0xF7};
    dlg.ClassifyReply(first.data(), first.size());
    dlg.ClassifyReply(second.data(), second.size());
    const auto handled = Pump();
    EXPECT_EQ(Count(handled, EV_MODEL_NAME), 2);
    EXPECT_EQ(Count(handled, EV_OPEN_DATA_FILE), 1);
    EXPECT_EQ(dlg.m_modelName, "NV20");
    const std::vector<std::string> statuses = host.Statuses();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Receive  Model Name."), 1);
}

TEST_F(ReplyHandling, StatusRepliesGoOnOrFail) {
    struct Case {
        uint32_t event;
        uint8_t wait;
        uint8_t command, sub;
        bool statusTested;
    };
    const std::vector<Case> cases = {
        {EV_ACK_DEVICE, WAIT_DEVICE, 0x01, 0x41, true},
        {EV_ACK_BAUD_UP, WAIT_BAUD_UP, 0x05, 0x40, true},
        {EV_ACK_BAUD_RESET, WAIT_BAUD_RESET, 0x05, 0x41, true},
        {EV_ACK_MODE_ON, WAIT_MODE_ON, 0x00, 0x40, false},
        {EV_ACK_MODE_OFF, WAIT_MODE_OFF, 0x00, 0x41, false},
    };
    for (const Case& c : cases) {
        for (uint8_t status : {uint8_t{0x01}, uint8_t{0x00}, uint8_t{0x02}, uint8_t{0x7F}}) {
            SCOPED_TRACE(testing::Message() << c.event << " status " << int(status));
            host.Forget();
            closed = false;
            dlg.StartWait(c.wait, WaitBudgetTicks(c.wait));
            const auto handled = Reply(c.event, StatusReply(c.command, c.sub, status));
            EXPECT_EQ(dlg.m_waitKind, WAIT_NONE);
            if (status == 0x01 || !c.statusTested) {
                EXPECT_TRUE(host.Boxes().empty());
                EXPECT_EQ(Count(handled, EV_SCRIPT_STEP), 1);
                EXPECT_FALSE(closed);
            } else {
                EXPECT_EQ(host.BoxTexts(),
                          std::vector<std::string>{"Error!!\n\r Pleas Close This Application."});
                EXPECT_TRUE(closed);
            }
        }
    }
}

TEST_F(ReplyHandling, AReplyWhoseEventWasNotPostedLeavesNoStatusBehind) {
    // The first reply's event is lost; the next reply's handler must judge its own status.
    host.postsFail = true;
    const Bytes good = StatusReply(0x04, 0x42, 0x01);
    dlg.ClassifyReply(good.data(), good.size());
    host.postsFail = false;
    dlg.StartWait(WAIT_BLOCK_SUM, WaitBudgetTicks(WAIT_BLOCK_SUM));
    const Bytes bad = StatusReply(0x04, 0x42, 0x00);
    dlg.ClassifyReply(bad.data(), bad.size());
    Pump();
    EXPECT_EQ(host.BoxTexts(),
              std::vector<std::string>{"Error!!\n\r Pleas Close This Application."});
    EXPECT_TRUE(closed);
}

TEST_F(ReplyHandling, ReplyForAnotherWaitIsIgnored) {
    dlg.StartWait(WAIT_BAUD_UP, WaitBudgetTicks(WAIT_BAUD_UP));
    const auto handled = Reply(EV_ACK_DEVICE, StatusReply(0x01, 0x41, 0x00));
    EXPECT_EQ(dlg.m_waitKind, WAIT_BAUD_UP);
    EXPECT_TRUE(host.Boxes().empty());
    EXPECT_EQ(Count(handled, EV_SCRIPT_STEP), 0);
}

} // namespace
} // namespace qvz::test
