/*
 * Runs the terminal host's message loop with a scripted dialog and checks how posts, timers, typed
 * lines and Ctrl-C reach it. The fixture supplies input through a pipe and collects output in a
 * string. A test sets the handlers of a LoggingDialog first and then calls RunModal, which returns
 * once the dialog has ended; the dialog's log then shows the order of events. Handlers run inside
 * RunModal, so a test may open a message box, post or raise a signal from within one.
 */
#include "host/terminal/TerminalHost.h"
#include "testing/doubles/LoggingDialog.h"
#include "testing/files/WorkFolder.h"
#include "tests/terminal/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <thread>

namespace qvz {
namespace {

using test::InputPipe;
using Log = std::vector<std::string>;

class TerminalLoopTest : public ::testing::Test {
protected:
    // Signals are left alone unless a test turns catchInterrupt on. The host gets a pointer to
    // m_out and the pipe's descriptor, so it must not outlive the fixture; the tests keep it as a
    // local.
    TerminalHostConfig Config() {
        TerminalHostConfig config;
        config.workDir = m_dir.Path();
        config.guardDir = m_dir.Path();
        config.inputFd = m_input.ReadFd();
        config.inputIsTerminal = false;
        config.output = &m_out;
        config.ansi = false;
        config.catchInterrupt = false;
        return config;
    }

    WorkFolder m_dir{{}, "qvz-term"};
    // The writing end stays open until a test closes it, so a box without an answer waits instead
    // of meeting the end of input.
    InputPipe m_input;
    std::ostringstream m_out;
};

TEST_F(TerminalLoopTest, PostsFromOtherThreadsArriveOncePerPostInEachPostersOrder) {
    TerminalHost host(Config());
    LoggingDialog dialog(host);
    constexpr uint32_t kPerThread = 2000;
    // The ids run from 20000 to 21999 and from 40000 to 41999, clear of each other and of 9, so an
    // id alone tells its poster and its place.
    constexpr uint32_t kBaseA = 20000, kBaseB = 40000, kDone = 9;
    std::vector<uint32_t> fromA, fromB;
    int done = 0;
    std::vector<std::thread> posters;

    // This post must be dropped, not kept for later: a stored kDone would bring the count to two
    // before both posters had finished.
    EXPECT_FALSE(host.PostToMain(kMsgCommand, kDone, 0)) << "no window yet";
    dialog.onInit = [&] {
        for (uint32_t base : {kBaseA, kBaseB}) {
            // The base is copied because the loop variable is gone by the time the thread runs;
            // the host is local to the test and outlives the joined threads.
            posters.emplace_back([&host, base] {
                for (uint32_t i = 0; i < kPerThread; ++i) {
                    host.PostToMain(kMsgCommand, base + i, 0);
                }
                // Posted last by each thread, so if each poster's order holds, the second kDone
                // arrives after all 4000 numbered posts.
                host.PostToMain(kMsgCommand, kDone, 0);
            });
        }
    };
    for (uint32_t i = 0; i < kPerThread; ++i) {
        dialog.onCommand[kBaseA + i] = [&fromA, i] { fromA.push_back(i); };
        dialog.onCommand[kBaseB + i] = [&fromB, i] { fromB.push_back(i); };
    }
    dialog.onCommand[kDone] = [&] {
        if (++done == 2) {
            host.EndDialog(0);
        }
    };

    host.RunModal(dialog);
    // The dialog can end while a poster is still returning from its last call, and destroying a
    // thread that was not joined would end the program.
    for (std::thread& poster : posters) {
        poster.join();
    }

    // Equality with 0 to 1999 rules out a lost, doubled or misplaced post. How the two posters'
    // messages interleave is left open.
    std::vector<uint32_t> expected(kPerThread);
    for (uint32_t i = 0; i < kPerThread; ++i) {
        expected[i] = i;
    }
    EXPECT_EQ(fromA, expected);
    EXPECT_EQ(fromB, expected);
    EXPECT_FALSE(host.PostToMain(kMsgCommand, kDone, 0)) << "the window has gone";
}

TEST_F(TerminalLoopTest, TimerMessageWaitsUntilNoPostedMessageWaits) {
    TerminalHost host(Config());
    LoggingDialog dialog(host);
    dialog.onInit = [&] {
        host.SetTimer(7, 10);
        // The 10 ms timer is overdue before 101 and 102 are even posted, so a loop that went by
        // time would deliver it first.
        host.Sleep(40); // the timer falls due while the thread is blocked
        dialog.Post(101);
        dialog.Post(102);
    };
    // 103 is posted during 101, when 102 already waits: it goes behind 102 and still ahead of the
    // timer.
    dialog.onCommand[101] = [&] { dialog.Post(103); };
    dialog.onCommand[102] = [] {};
    dialog.onCommand[103] = [] {};
    dialog.onTimer = [&](uint32_t) {
        host.KillTimer(7);
        host.EndDialog(0);
    };

    host.RunModal(dialog);

    EXPECT_EQ(dialog.log, (Log{"init", "cmd 101", "cmd 102", "cmd 103", "timer 7", "destroy"}));
}

TEST_F(TerminalLoopTest, MessageBoxKeepsHandlingMessagesAndTimersUntilAnswered) {
    TerminalHost host(Config());
    LoggingDialog dialog(host);
    dialog.onInit = [&] {
        dialog.Post(101);
        // The answer depends on the box running the loop itself: 101 starts the timer, the timer
        // writes the line, and the line answers the box. A box that only read its input would wait
        // forever.
        const int answer = host.MessageBox("Question", BoxIcon::Information, BoxButtons::OkCancel);
        dialog.log.push_back("answer " + std::to_string(answer));
        host.EndDialog(0);
    };
    dialog.onCommand[101] = [&] { host.SetTimer(5, 10); };
    dialog.onTimer = [&](uint32_t id) {
        host.KillTimer(id);
        m_input.Write("c\n"); // the user answers only now
    };

    host.RunModal(dialog);

    EXPECT_EQ(dialog.log, (Log{"init", "cmd 101", "timer 5", "answer 2", "destroy"}));
}

struct AnswersCase {
    const char* name;
    const char* input;
    std::vector<int> answers; // boxes: OkCancel, OkCancel, Ok, OkCancel
};
void PrintTo(const AnswersCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds the parameter without a second Test base, which the fixture already
// brings.
class TerminalAnswersTest : public TerminalLoopTest,
                            public ::testing::WithParamInterface<AnswersCase> {};

TEST_P(TerminalAnswersTest, EachBoxReadsOneLine) {
    // All the input is there before the first box opens, so a box that took more than its own line
    // would shift the answers after it.
    m_input.Write(GetParam().input);
    m_input.CloseWriter();
    TerminalHost host(Config());
    LoggingDialog dialog(host);
    dialog.onInit = [&] {
        for (BoxButtons buttons :
             {BoxButtons::OkCancel, BoxButtons::OkCancel, BoxButtons::Ok, BoxButtons::OkCancel}) {
            host.MessageBox("Notice", BoxIcon::Information, buttons);
        }
        host.EndDialog(0);
    };

    host.RunModal(dialog);

    std::vector<int> answers;
    for (const TerminalHost::ShownBox& box : host.Boxes()) {
        answers.push_back(box.answer);
    }
    EXPECT_EQ(answers, GetParam().answers);
}

constexpr int kOk = kIdOk;
constexpr int kCancel = kIdCancel;

// In the second case the blank line is OK and " C " cancels, so spaces and case do not matter. In
// the last, the word "cancel" is not the letter and counts as OK, while the carriage return after
// "c" is ignored. Once the lines run out, the remaining boxes get OK.
INSTANTIATE_TEST_SUITE_P(
    Lines, TerminalAnswersTest,
    ::testing::Values(AnswersCase{"EndOfInput", "", {kOk, kOk, kOk, kOk}},
                      // An Ok-only box takes a "c" line as OK.
                      AnswersCase{
                          "CancelOnlyWhereOffered", "\nc\nc\n C \n", {kOk, kCancel, kOk, kCancel}},
                      AnswersCase{"LastLineWithoutItsEnd", "c", {kCancel, kOk, kOk, kOk}},
                      AnswersCase{"OnlyTheLetterC", "cancel\r\nc\r\n", {kOk, kCancel, kOk, kOk}}),
    [](const ::testing::TestParamInfo<AnswersCase>& info) { return info.param.name; });

TEST_F(TerminalLoopTest, InterruptClosesTheWindowAlsoFromAnOpenBox) {
    TerminalHostConfig config = Config();
    config.catchInterrupt = true;
    TerminalHost host(config);
    LoggingDialog dialog(host);
    dialog.onInit = [&] {
        dialog.Post(101);
        const int answer = host.MessageBox("Question", BoxIcon::Information, BoxButtons::OkCancel);
        dialog.log.push_back("answer " + std::to_string(answer));
    };
    // raise returns only after the signal's handler has run, so the interrupt is already noted
    // while the box is still open.
    dialog.onCommand[101] = [] { std::raise(SIGINT); };

    EXPECT_EQ(host.RunModal(dialog), kIdCancel);

    // The window gets its cancel command, 2, before the box returns with the same number; no
    // handler here calls EndDialog.
    EXPECT_EQ(dialog.log, (Log{"init", "cmd 101", "cmd 2", "answer 2", "destroy"}));
    // With no new action given, sigaction only reads the current one. The host still exists here,
    // so the dialog's end alone must have restored it.
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "the signal's own action is back after the dialog";
}

// While an install runs the window refuses to close, as the installer's does; one Ctrl-C is
// refused with a word on how to force it, two in a row force the close.
TEST_F(TerminalLoopTest, WhileTheSessionsEndIsHeldCtrlCIsRefusedAndASecondForcesTheClose) {
    for (const int presses : {1, 2}) {
        TerminalHostConfig config = Config();
        config.catchInterrupt = true;
        TerminalHost host(config);
        LoggingDialog dialog(host);
        dialog.onInit = [&] {
            host.HoldSessionEnd("Writing the update.");
            dialog.Post(101);
        };
        dialog.onCommand[101] = [&] {
            // Both presses come from one handler, far less than 3 s apart.
            for (int k = 0; k < presses; ++k) {
                std::raise(SIGINT);
            }
            // This timer ends the dialog with kIdOk unless a forced close came first with
            // kIdCancel, so the result tells the two apart.
            host.SetTimer(7, 100); // then the run ends
        };
        dialog.onCommand[kIdCancel] = [] {}; // refused, as during a run
        dialog.onTimer = [&](uint32_t) {
            host.KillTimer(7);
            host.ReleaseSessionEnd();
            host.EndDialog(kIdOk);
        };

        const int result = host.RunModal(dialog);

        SCOPED_TRACE(presses);
        EXPECT_EQ(result, presses == 1 ? kIdOk : kIdCancel);
        const std::string out = m_out.str();
        EXPECT_NE(out.find("Writing the update.\nCtrl-C again within 3 s"), std::string::npos)
            << out;
        EXPECT_EQ(out.find("Closed by a second Ctrl-C") != std::string::npos, presses == 2) << out;
        // The first press still asked the window, which said no.
        EXPECT_EQ(std::count(dialog.log.begin(), dialog.log.end(), "cmd 2"), 1);
        // Both turns write to the same stream; the first turn's refusal text would otherwise
        // satisfy the second turn's search.
        m_out.str("");
    }
}

TEST_F(TerminalLoopTest, EndOfInputPressesCloseOnlyWhileItIsEnabled) {
    m_input.CloseWriter();
    for (const bool enabled : {true, false}) {
        TerminalHost host(Config());
        LoggingDialog dialog(host);
        dialog.onInit = [&] {
            host.EnableControl(kIdOk, enabled);
            if (!enabled) {
                // With Close disabled the end of input must do nothing, so the timer has to end
                // the dialog.
                host.SetTimer(3, 50);
            }
        };
        dialog.onTimer = [&](uint32_t) { host.PostToMain(kMsgClose, 0, 0); };

        const int result = host.RunModal(dialog);

        // The result shows who closed the window: kIdOk comes from the pressed button, kIdCancel
        // from the close message that the timer posts.
        EXPECT_EQ(result, enabled ? kIdOk : kIdCancel) << "Close enabled: " << enabled;
    }
}

} // namespace
} // namespace qvz
