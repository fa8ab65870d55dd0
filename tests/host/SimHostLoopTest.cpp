/*
 * Runs SimHost's message loop with small scripted dialogs and checks what is handled, in which
 * order and at which virtual millisecond. A test configures a host, hangs callbacks on a
 * LoggingDialog, and calls RunModal, which returns when the dialog has ended. The dialog's log
 * holds lines such as "350 timer 1", stamped from the host's clock, while host.Events() holds the
 * transcript and host.End() the reason for stopping. Callbacks drive the host in turn by posting,
 * scheduling, sleeping or opening boxes, so they must be set before RunModal starts.
 */
#include "host/sim/SimHost.h"
#include "testing/doubles/LoggingDialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace qvz {
namespace {

using Log = std::vector<std::string>;

// Zero switches a rule off rather than making it due at once: a test below runs on to 10100 ms
// with this config.
SimHostConfig NoEndRules() {
    SimHostConfig config;
    config.idleSeconds = 0;
    config.maxSeconds = 0;
    return config;
}

// Posting only queues. 10, 11 and 12 are waiting when 10 runs and adds 13 and the close, so "end
// of 10" comes before 11, and 14, queued behind the close, is never handled.
TEST(SimHostLoop, PostedMessagesRunOneAtATimeInPostingOrder) {
    SimHost host(NoEndRules());
    LoggingDialog dlg(host, [&host] { return host.Now(); });
    EXPECT_FALSE(host.PostToMain(kMsgCommand, 99, 0)); // no window yet
    dlg.onInit = [&] {
        dlg.Post(10);
        dlg.Post(11);
        // 0xABCD0000 | 12 has 12 as its low word, so the log must show "cmd 12".
        host.PostToMain(kMsgCommand, 0xABCD0000u | 12u, 0); // only the low word is the id
    };
    dlg.onCommand[10] = [&] {
        dlg.Post(13);
        host.PostToMain(kMsgClose, 0, 0);
        dlg.Log("end of 10");
    };
    dlg.onCommand[13] = [&] { dlg.Post(14); }; // still queued when the dialog ends

    // The close message reaches the dialog as command 2, kIdCancel, and that is also what RunModal
    // returns.
    EXPECT_EQ(host.RunModal(dlg), kIdCancel);
    EXPECT_EQ(dlg.log, (Log{"0 init", "0 cmd 10", "0 end of 10", "0 cmd 11", "0 cmd 12", "0 cmd 13",
                            "0 cmd 2", "0 destroy"}));
    // The window is gone again, so posting is refused just as it was before the run.
    EXPECT_FALSE(host.PostToMain(kMsgCommand, 99, 0));
    ASSERT_FALSE(host.Events().empty());
    EXPECT_EQ(host.Events().back().kind, SimEventKind::End);
    EXPECT_EQ(host.End(), EndReason::Closed);
}

TEST(SimHostLoop, TimerPostsOnlyWhenNothingIsWaitingAndDropsMissedPeriods) {
    SimHost host(NoEndRules());
    LoggingDialog dlg(host, [&host] { return host.Now(); });
    dlg.onInit = [&] {
        host.SetTimer(1, 100);
        dlg.Post(20);
    };
    // Busy until 350 ms, then a message waits: periods 100 to 300 give one message, after it.
    dlg.onCommand[20] = [&] {
        // Sleeping inside a handler moves the clock past the periods at 100, 200 and 300 without a
        // timer message being handled.
        host.Sleep(350);
        dlg.Post(21);
    };
    dlg.onTimer = [&](uint32_t) {
        if (host.Now() >= 500) {
            host.KillTimer(1);
            host.PostToMain(kMsgClose, 0, 0);
        }
    };

    host.RunModal(dlg);
    // The late tick at 350 does not shift the schedule: the next one comes at 400, not 450. At 500
    // the handler stops the timer and posts the close, which is handled at the same virtual time.
    EXPECT_EQ(dlg.log, (Log{"0 init", "0 cmd 20", "350 cmd 21", "350 timer 1", "400 timer 1",
                            "500 timer 1", "500 cmd 2", "500 destroy"}));
    EXPECT_FALSE(host.TimerRunning(1));
}

// Scheduled actions run while a handler sleeps, but a message they post waits until that handler
// returns: 31 is posted at 50 and handled at 100.
TEST(SimHostLoop, SleepRunsDueDriverActionsButHandlesNoMessage) {
    SimHost host(NoEndRules());
    LoggingDialog dlg(host, [&host] { return host.Now(); });
    dlg.onInit = [&] {
        host.Schedule(50, [&] {
            dlg.Log("deliver a");
            dlg.Post(31);
        });
        // Due at the same time as the action before it, so the two must run in the order in which
        // they were scheduled.
        host.Schedule(50, [&] { dlg.Log("deliver b"); });
        // Actions that are already due go ahead of the waiting command 30, and so does one that
        // such an action schedules with no delay.
        host.Schedule(0, [&] {
            dlg.Log("deliver now");
            host.Schedule(0, [&] { dlg.Log("deliver chained"); });
        });
        dlg.Post(30);
    };
    dlg.onCommand[30] = [&] {
        host.Sleep(100);
        dlg.Log("woke");
    };
    // With nothing else due, time jumps straight to the next action.
    dlg.onCommand[31] = [&] { host.Schedule(10000, [&] { host.PostToMain(kMsgClose, 0, 0); }); };

    host.RunModal(dlg);
    EXPECT_EQ(dlg.log,
              (Log{"0 init", "0 deliver now", "0 deliver chained", "0 cmd 30", "50 deliver a",
                   "50 deliver b", "100 woke", "100 cmd 31", "10100 cmd 2", "10100 destroy"}));
}

// A sent message also waits for the running handler, but then overtakes the queue: sent at 10
// during the sleep, it is handled at 20, before 51 and the close that were posted at 0.
TEST(SimHostLoop, SentMessagesGoAheadOfPostedOnes) {
    SimHost host(NoEndRules());
    LoggingDialog dlg(host, [&host] { return host.Now(); });
    dlg.onInit = [&] {
        dlg.Post(50);
        dlg.Post(51);
        host.PostToMain(kMsgClose, 0, 0);
    };
    dlg.onCommand[50] = [&] {
        host.Schedule(10, [&] {
            host.RecordDeviceChange();
            host.SendToMain(kMsgDeviceChange, kDbtDevNodesChanged, 0);
        });
        host.Sleep(20);
    };

    host.RunModal(dlg);
    EXPECT_EQ(dlg.log,
              (Log{"0 init", "0 cmd 50", "20 device 7 0", "20 cmd 51", "20 cmd 2", "20 destroy"}));
    // The transcript has the device change at 10, when it was recorded, not at 20, when the dialog
    // handled it; the other event is the end of the run.
    ASSERT_EQ(host.Events().size(), 2u);
    EXPECT_EQ(host.Events()[0].kind, SimEventKind::DeviceChange);
    EXPECT_EQ(host.Events()[0].t, 10u);
}

// MessageBox runs a loop of its own, so commands, timers and scheduled actions go on inside onInit
// until the answer is due, thinkMs after the box opened.
TEST(SimHostLoop, BoxLoopKeepsHandlingUntilTheScriptedAnswer) {
    SimHostConfig config = NoEndRules();
    config.answers = {kIdCancel, kIdCancel};
    config.thinkMs = 1000;
    SimHost host(config);
    LoggingDialog dlg(host, [&host] { return host.Now(); });
    dlg.onInit = [&] {
        // Boxes are answered at 1000, 2000 and 3000. The tick due at 2000 falls together with the
        // second answer; the answer wins, and the tick is handled inside the third box.
        host.SetTimer(7, 400);
        dlg.Post(40);
        int first = host.MessageBox("first", BoxIcon::Information, BoxButtons::OkCancel);
        dlg.Log("first " + std::to_string(first));
        // A box with only OK cannot be cancelled; the list's entry is used up all the same.
        int second = host.MessageBox("second", BoxIcon::Stop, BoxButtons::Ok);
        dlg.Log("second " + std::to_string(second));
        // The two scripted answers are used up by now, so this box gets OK, which is 1, although
        // it offers Cancel.
        int third = host.MessageBox("third", BoxIcon::Exclamation, BoxButtons::OkCancel);
        dlg.Log("third " + std::to_string(third));
        host.KillTimer(7);
        host.PostToMain(kMsgClose, 0, 0);
    };
    dlg.onCommand[40] = [&] { host.Schedule(500, [&] { dlg.Log("deliver"); }); };

    host.RunModal(dlg);
    EXPECT_EQ(dlg.log,
              (Log{"0 init", "0 cmd 40", "400 timer 7", "500 deliver", "800 timer 7",
                   "1000 first 2", "1200 timer 7", "1600 timer 7", "2000 second 1", "2000 timer 7",
                   "2400 timer 7", "2800 timer 7", "3000 third 1", "3000 cmd 2", "3000 destroy"}));

    const std::vector<SimEvent>& events = host.Events();
    // Three boxes and the end of the run. A box is stamped with the time it opened, so the second
    // has 1000 although it was answered at 2000.
    ASSERT_EQ(events.size(), 4u);
    struct Expected {
        uint64_t t;
        const char* text;
        BoxIcon icon;
        BoxButtons buttons;
        int answer;
    };
    const Expected boxes[] = {
        {0, "first", BoxIcon::Information, BoxButtons::OkCancel, kIdCancel},
        {1000, "second", BoxIcon::Stop, BoxButtons::Ok, kIdOk},
        {2000, "third", BoxIcon::Exclamation, BoxButtons::OkCancel, kIdOk},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].kind, SimEventKind::Box);
        EXPECT_EQ(events[i].t, boxes[i].t);
        EXPECT_EQ(events[i].text, boxes[i].text);
        EXPECT_EQ(events[i].icon, boxes[i].icon);
        EXPECT_EQ(events[i].buttons, boxes[i].buttons);
        EXPECT_EQ(events[i].answer, boxes[i].answer);
    }
}

// The idle time counts from the last visible change: the status text changes at 2000 and 5 seconds
// pass, so the user acts at 7000. An enabled Close button is pressed as command 1; otherwise the
// window is closed as command 2.
TEST(SimHostLoop, IdleUserPressesCloseWhenEnabledElseClosesTheWindow) {
    for (bool closeEnabled : {false, true}) {
        SCOPED_TRACE(closeEnabled);
        SimHostConfig config;
        config.idleSeconds = 5;
        config.maxSeconds = 0;
        SimHost host(config);
        LoggingDialog dlg(host, [&host] { return host.Now(); });
        dlg.onInit = [&] {
            host.SetControlText(kIdStatus, "hello");
            if (closeEnabled) {
                host.EnableControl(kIdOk, true);
            }
            host.SetTimer(1, 500);
        };
        // Ticks and messages over the ports are not visible; a status change at 2 s is.
        dlg.onTimer = [&](uint32_t) {
            const uint8_t bytes[] = {0xF0, 0xF7};
            host.RecordSend(bytes, sizeof bytes);
            if (host.Now() == 2000) {
                host.SetControlText(kIdStatus, "later");
            }
        };

        host.RunModal(dlg);
        ASSERT_GE(dlg.log.size(), 2u);
        // The last entry is the destroy line, so the user's command is the one before it.
        EXPECT_EQ(dlg.log[dlg.log.size() - 2], closeEnabled ? "7000 cmd 1" : "7000 cmd 2");
        EXPECT_EQ(host.End(), EndReason::Idle);
        EXPECT_EQ(host.Events().back().t, 7000u);
    }
}

// The tick at 2800 sleeps across the limit at 3000. The code after the sleep still runs, with the
// clock at 3800, but the transcript stops at 3000: the text "after" and the box leave no event.
TEST(SimHostLoop, LimitStopsTheRunAtItsTimeEvenInsideASleep) {
    SimHostConfig config;
    config.maxSeconds = 3;
    SimHost host(config);
    LoggingDialog dlg(host, [&host] { return host.Now(); });
    dlg.onInit = [&] { host.SetTimer(1, 400); };
    dlg.onTimer = [&](uint32_t) {
        host.SetControlText(kIdStatus, "tick");
        if (host.Now() == 2800) {
            host.Sleep(1000);
            host.SetControlText(kIdStatus, "after");
            int answer = host.MessageBox("never shown", BoxIcon::Stop, BoxButtons::Ok);
            dlg.Log("box " + std::to_string(answer));
        }
    };

    host.RunModal(dlg);
    EXPECT_EQ(dlg.log.back(), "3800 destroy");
    // Once the limit has passed, a box returns 2 at once without waiting, even though it has only
    // an OK button.
    EXPECT_EQ(dlg.log[dlg.log.size() - 2], "3800 box 2");
    EXPECT_EQ(host.End(), EndReason::Limit);
    const SimEvent& end = host.Events().back();
    EXPECT_EQ(end.kind, SimEventKind::End);
    EXPECT_EQ(end.t, 3000u);
    EXPECT_EQ(host.Events()[host.Events().size() - 2].text, "tick");
}

// The answer would be due at 5000, but the limit comes at 3000. The caller gets 2 so that it can
// unwind, while the transcript keeps 0 to show that nobody answered.
TEST(SimHostLoop, LimitReachedInsideABoxLeavesItUnanswered) {
    SimHostConfig config;
    config.maxSeconds = 3;
    config.thinkMs = 5000;
    SimHost host(config);
    LoggingDialog dlg(host, [&host] { return host.Now(); });
    dlg.onInit = [&] {
        const int answer = host.MessageBox("slow", BoxIcon::Information, BoxButtons::OkCancel);
        dlg.Log("answer " + std::to_string(answer));
    };

    host.RunModal(dlg);
    EXPECT_EQ(dlg.log, (Log{"0 init", "3000 answer 2", "3000 destroy"}));
    ASSERT_EQ(host.Events().size(), 2u);
    EXPECT_EQ(host.Events()[0].answer, 0);
    EXPECT_EQ(host.Events()[1].kind, SimEventKind::End);
    EXPECT_EQ(host.Events()[1].t, 3000u);
}

// A dialog that keeps posting to itself never lets virtual time pass: the real-time deadline
// (here one already passed) stops it as the virtual limit would.
TEST(SimHostLoop, RealTimeDeadlineStopsARunWhoseVirtualClockStandsStill) {
    SimHostConfig config;
    config.maxSeconds = 3;
    SimHost host(config);
    host.SetRealTimeDeadline(std::chrono::steady_clock::now());
    LoggingDialog dlg(host, [&host] { return host.Now(); });
    uint64_t handled = 0;
    dlg.onInit = [&] { dlg.Post(30); };
    // Each run of the handler posts the next message, so the queue is never empty and the clock
    // has no reason to move.
    dlg.onCommand[30] = [&] {
        ++handled;
        dlg.Post(30);
    };

    host.RunModal(dlg);
    EXPECT_TRUE(host.RealTimeLimitReached());
    EXPECT_EQ(host.End(), EndReason::Limit);
    EXPECT_EQ(host.Events().back().t, 0u);
    // Although the deadline has passed before the run starts, some messages are still handled
    // before it ends the run.
    EXPECT_GT(handled, 0u);
    EXPECT_EQ(dlg.log.back(), "0 destroy");
}

// With no timer, message, scheduled action or end rule, nothing could ever wake the loop, so it
// ends with Limit instead of waiting for ever.
TEST(SimHostLoop, RunThatCanNeverGoOnStops) {
    SimHost host(NoEndRules());
    LoggingDialog dlg(host, [&host] { return host.Now(); });
    host.RunModal(dlg);
    EXPECT_EQ(host.End(), EndReason::Limit);
    EXPECT_EQ(dlg.log, (Log{"0 init", "0 destroy"}));
}

// A run mixing every source of work; its transcript and call log as one text.
std::string RunScenario() {
    SimHostConfig config;
    config.answers = {kIdOk, kIdCancel};
    config.thinkMs = 700;
    config.idleSeconds = 4;
    SimHost host(config);
    LoggingDialog dlg(host, [&host] { return host.Now(); });
    int ticks = 0;
    dlg.onInit = [&] {
        host.MessageBox("notice", BoxIcon::Information, BoxButtons::OkCancel);
        host.SetTimer(1, 250);
        dlg.Post(60);
    };
    dlg.onCommand[60] = [&] {
        // The actions after 5, 30 and 30 ms fall inside the sleep of 40 and the one after 900
        // falls outside it; the equal pair makes the order of ties part of the result.
        for (uint32_t delay : {30u, 30u, 5u, 900u}) {
            // delay is captured by value because the loop variable is gone when the action runs;
            // the rest is captured by reference and lives until RunModal has returned.
            host.Schedule(delay, [&, delay] {
                const uint8_t bytes[] = {0xF0, static_cast<uint8_t>(delay), 0xF7};
                host.RecordReceive(bytes, sizeof bytes);
                dlg.Post(61);
            });
        }
        host.Sleep(40);
    };
    dlg.onCommand[61] = [&] { host.ProgressDeltaPos(kIdDataBar, 7); };
    dlg.onTimer = [&](uint32_t) {
        // Testing for exactly 3 opens the box once, even if ticks go on while it is open.
        if (++ticks == 3) {
            host.MessageBox("question", BoxIcon::Exclamation, BoxButtons::OkCancel);
            host.SetControlText(kIdStatus, "asked");
        }
    };
    host.RunModal(dlg);

    std::string text;
    for (const std::string& line : dlg.log) {
        text += line + "\n";
    }
    for (const SimEvent& e : host.Events()) {
        text += std::to_string(e.t) + " " + std::to_string(static_cast<int>(e.kind)) + " " +
                e.text + " " + std::to_string(e.answer) + " " + std::to_string(e.value) + " " +
                std::to_string(e.bytes.size()) + "\n";
    }
    return text;
}

// Two separate hosts must give identical text. The last check makes sure that the run got as far
// as the box opened from the timer, so that two runs cut short cannot pass as equal.
TEST(SimHostLoop, SameInputsGiveTheSameTranscript) {
    const std::string first = RunScenario();
    EXPECT_EQ(first, RunScenario());
    EXPECT_NE(first.find("question"), std::string::npos);
}

} // namespace
} // namespace qvz
