/*
 * Checks the text window of the terminal host at two levels. The first tests call the drawing and
 * measuring functions directly on a BarState, a WindowState or plain strings and compare what they
 * return. The later ones share a fixture whose pipe supplies input and whose string stream
 * collects output; most of them run a dialog's callbacks through TerminalHost::RunModal, and one
 * drives a TerminalView alone. The expected text is exact in many places, so a change of wording,
 * row order or column arithmetic shows up here.
 */
#include "host/terminal/WindowView.h"
#include "host/WindowIds.h"
#include "host/terminal/TerminalHost.h"
#include "testing/doubles/LoggingDialog.h"
#include "tests/terminal/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>

namespace qvz {
namespace {

TEST(BarTest, FillFollowsTheRangeAsTheControlKeepsIt) {
    struct Case {
        int32_t lo, hi, pos;
        int cells; // of kBarCells
    };
    // The position is clamped to the range before cells are counted: 25 in 0..10 counts as 10 and
    // fills all 40, while 0 in 1..65535 counts as 1 and fills none. An empty or reversed range
    // fills nothing, so there is no division by a zero span. The last case spans 2^32 - 1, more
    // than 32 signed bits hold; its offset of 2^31 times 40 over that span gives 20.
    for (const Case& c :
         {Case{0, 100, 50, 20}, Case{1, 65535, 0, 0}, Case{0, 10, 25, 40}, Case{0, 0, 0, 0},
          Case{5, 1, 3, 0}, Case{0, INT32_MAX, INT32_MAX, 40}, Case{INT32_MIN, INT32_MAX, 0, 20}}) {
        BarState bar;
        SetBarRange(bar, c.lo, c.hi);
        SetBarPos(bar, c.pos);
        EXPECT_EQ(FilledCells(bar, kBarCells), c.cells) << c.lo << ".." << c.hi << " @" << c.pos;
    }

    BarState bar;
    SetBarRange(bar, 0, 5000);
    // Two moves reach 4900; the third would give 7350 and is held at 5000.
    MoveBarPos(bar, 2450);
    MoveBarPos(bar, 2450);
    MoveBarPos(bar, 2450); // steps past the upper bound stop there
    EXPECT_EQ(bar.pos, 5000);
    SetBarRange(bar, 0, 100);
    EXPECT_EQ(bar.pos, 100) << "a new range keeps the position inside";
}

TEST(RenderTest, WindowShowsTitleBarsLabelsStatusAndClose) {
    WindowState state;
    state.status = "Start QVZ Install.";
    // No range is set here, so the ten filled cells of forty below also rely on a new bar starting
    // with the range 0 to 100.
    SetBarPos(state.all, 25);
    const std::vector<std::string> lines = RenderWindow(state, 80);

    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "QVZ Installer Ver. 1.20");
    EXPECT_EQ(lines[1], "  All  [" + std::string(10, '#') + std::string(30, '.') + "]");
    EXPECT_EQ(lines[3].substr(0, 8), "  Data [");
    // "0" stands under the bar's opening bracket, "100%" ends under its closing one.
    EXPECT_EQ(lines[2].find('0'), lines[1].find('['));
    // Both sides are the column just past the last character, which is why 4, the length of the
    // label, is added on one side and 1 on the other.
    EXPECT_EQ(lines[2].find("100%") + 4, lines[1].find(']') + 1);
    EXPECT_EQ(lines[5], "  Start QVZ Install.");
    EXPECT_NE(lines[6].find("(disabled)"), std::string::npos);
    state.closeEnabled = true;
    EXPECT_EQ(RenderWindow(state, 80)[6].find("(disabled)"), std::string::npos);

    state.status = std::string(200, 's');
    for (const std::string& line : RenderWindow(state, 30)) {
        EXPECT_LT(DisplayWidth(line), 30) << "a wrapped line would break the redraw";
    }
}

// However narrow the terminal, no line reaches its last column (it would wrap and shift every
// row of the redraw), the bars shrink with their labels under them, and Close is there.
TEST(RenderTest, EveryWidthFitsTheWindowAndKeepsTheCloseLine) {
    WindowState state;
    state.status = "Data Upload.";
    SetBarPos(state.all, 50);
    // 49 and 50 stand on either side of the point where the bar starts to shrink. A full bar row
    // is 49 wide (7 of label, 2 brackets, 40 cells) and must stay below the column count, so it
    // fits at 50 but not at 49.
    for (const int columns : {10, 24, 30, 40, 49, 50, 80, 200}) {
        for (const bool enabled : {false, true}) {
            SCOPED_TRACE(std::to_string(columns) + (enabled ? " enabled" : " disabled"));
            state.closeEnabled = enabled;
            const std::vector<std::string> lines = RenderWindow(state, columns);
            ASSERT_EQ(lines.size(), 7u);
            for (const std::string& line : lines) {
                // Below kMinColumns the window is laid out as if it had that many columns. At 10
                // columns the 14 characters of the status row are still expected whole, so the
                // limit cannot be the real width there.
                EXPECT_LT(DisplayWidth(line), std::max(columns, kMinColumns)) << line;
            }
            EXPECT_NE(lines[6].find("Close"), std::string::npos) << lines[6];
            EXPECT_NE(lines[6].find(enabled ? "Enter" : "(disabled)"), std::string::npos)
                << lines[6];
            EXPECT_EQ(lines[1].back(), ']') << lines[1];
            EXPECT_EQ(lines[2].find("100%") + 4, lines[1].find(']') + 1);
            EXPECT_EQ(lines[5], "  Data Upload.");
        }
    }
    // At 80 columns, as before: forty cells, Close at column 40.
    EXPECT_EQ(RenderWindow(state, 80)[1].size(), 7u + 42u);
    EXPECT_EQ(RenderWindow(state, 80)[6].find('['), 40u);
}

// How long a reply has been awaited stands beside the status, whose own text is kept; in a
// narrow window the status gives way, not the note.
TEST(RenderTest, AReplyWaitStandsBesideTheStatus) {
    WindowState state;
    state.status = "Data Upload.";
    state.replyWaitSeconds = 12;
    EXPECT_EQ(RenderWindow(state, 80)[5], "  Data Upload.   (waiting for a reply: 12 s)");
    state.status = std::string(60, 's');
    // The note with its three leading blanks is 30 wide and the row may be at most 39, so no more
    // than 9 columns are left for the indent and the 60 letters of status.
    const std::string narrow = RenderWindow(state, 40)[5];
    EXPECT_EQ(narrow.substr(narrow.size() - 30), "   (waiting for a reply: 12 s)") << narrow;
    EXPECT_LT(DisplayWidth(narrow), 40);

    // A wait shorter than 5 s counts as 0, which means no note; from there on fractions are cut
    // off, not rounded, so 120.9 s shows as 120.
    EXPECT_EQ(ShownReplyWaitSeconds(std::chrono::milliseconds(4999)), 0);
    EXPECT_EQ(ShownReplyWaitSeconds(std::chrono::seconds(5)), 5);
    EXPECT_EQ(ShownReplyWaitSeconds(std::chrono::milliseconds(120900)), 120);
}

TEST(RenderTest, ATermOfDumbOrNoneTakesNoEscapes) {
    // A null pointer is what getenv gives for an unset TERM, so it has to be accepted here and not
    // only the empty string.
    EXPECT_FALSE(TermTakesEscapes(nullptr));
    EXPECT_FALSE(TermTakesEscapes(""));
    EXPECT_FALSE(TermTakesEscapes("dumb"));
    EXPECT_TRUE(TermTakesEscapes("xterm-256color"));
    EXPECT_TRUE(TermTakesEscapes("linux"));
}

TEST(RenderTest, BoxBreaksTextAtItsLineEnds) {
    // The CR after the LF is dropped, but the blank that follows it is kept, so the second line
    // starts one column further in than the text beside the icon. With no width given, the borders
    // are 53 wide: 13 for the title part and 40 dashes.
    EXPECT_EQ(RenderBox("qvz-demo", "Error!!\n\r Pleas Close This Application.", BoxIcon::Stop),
              (std::vector<std::string>{"+-- qvz-demo " + std::string(40, '-'), "| (x) Error!!",
                                        "|      Pleas Close This Application.",
                                        "+" + std::string(52, '-')}));
    const std::vector<std::string> lines = RenderBox("a", "Time Out.\r\nB  ", BoxIcon::Information);
    EXPECT_EQ(lines[1], "| (i) Time Out.");
    EXPECT_EQ(lines[2], "|     B  ");
}

// A line too long for the terminal is wrapped inside the box, at a blank where there is one,
// between wide characters where there is none; no word is lost.
TEST(RenderTest, BoxWrapsLongLinesToTheWidth) {
    const std::string text = "After starting the installation, \r\nplease wait for it to finish "
                             "completely. If you stop it part way, the instrument may not "
                             "start again.";
    // A row may be at most 39 wide and the border and icon take 6, which leaves 33 for text. The
    // first line with its trailing blank is exactly 33 and stays whole; "completely." would bring
    // the next one to 40, so it moves down a row.
    const std::vector<std::string> lines = RenderBox("qvz-demo", text, BoxIcon::Information, 40);
    std::string words;
    for (const std::string& line : lines) {
        EXPECT_LT(DisplayWidth(line), 40) << line;
        if (line.rfind("| ", 0) == 0) {
            // Skips the border and the icon, or the blanks that replace the icon on further rows,
            // so that only the words of the message are collected.
            std::istringstream parts(line.substr(6));
            for (std::string word; parts >> word;) {
                words += word + " ";
            }
        }
    }
    EXPECT_EQ(words, "After starting the installation, please wait for it to finish completely. If "
                     "you stop it part way, the instrument may not start again. ");
    EXPECT_EQ(lines[1], "| (i) After starting the installation, "); // the text's own blank
    EXPECT_EQ(lines[2], "|     please wait for it to finish");

    const std::string japanese =
        "インストールが完了しました。本体の電源を切り、再度入れなおしてください。";
    for (const std::string& line : RenderBox("x", japanese, BoxIcon::Information, 30)) {
        EXPECT_LT(DisplayWidth(line), 30) << line;
    }
    // The width given here is inclusive, unlike the column count of RenderBox: "defg" fills all 4.
    // The blank at a break is dropped, and a word that is too long is cut.
    EXPECT_EQ(WrapToWidth("abc defgh", 4), (std::vector<std::string>{"abc", "defg", "h"}));
    for (const int columns : {24, 40, 80}) {
        for (const BoxButtons buttons : {BoxButtons::Ok, BoxButtons::OkCancel}) {
            EXPECT_LT(DisplayWidth(PromptHint(buttons, columns)) + 8, columns); // room to type
        }
    }
    // Empty text still gives one empty line, not an empty list.
    EXPECT_EQ(WrapToWidth("", 4), std::vector<std::string>{""});
}

TEST(RenderTest, WidthCountsWideCharactersAndSurvivesBrokenBytes) {
    const std::string japanese = "機器とコンピューター"; // ten wide characters
    EXPECT_EQ(DisplayWidth(japanese), 20);
    // Two characters take 4 columns and a third would make 6, so the result stops at 4 rather than
    // splitting a character to reach 5.
    EXPECT_EQ(TruncateToWidth(japanese, 5), "機器");
    EXPECT_EQ(TruncateToWidth("abc", 10), "abc");
    // Sequences cut short and a byte that UTF-8 never uses. Neither may count for more columns
    // than it has bytes, nor make the result longer than the input.
    for (const std::string& broken : {std::string("\xE6\x9F"), std::string("\xE6"),
                                      std::string("a\xFF\xC3"), std::string("\xF0\x9F\x98")}) {
        EXPECT_LE(DisplayWidth(broken), static_cast<int>(broken.size()));
        EXPECT_LE(TruncateToWidth(broken, 1).size(), broken.size());
    }
}

// The configuration points at the fixture's own stream and descriptor, so a host built from it
// must not outlive the test body. Width and title are fixed because the tests compare whole lines.
class ViewOutputTest : public ::testing::Test {
protected:
    TerminalHostConfig Config(bool ansi) {
        TerminalHostConfig config;
        config.inputFd = m_input.ReadFd();
        config.inputIsTerminal = false;
        config.output = &m_out;
        config.ansi = ansi;
        config.columns = 80;
        config.catchInterrupt = false;
        config.appName = "qvz-demo";
        return config;
    }
    test::InputPipe m_input;
    std::ostringstream m_out;
};

TEST_F(ViewOutputTest, PlainOutputIsOneLinePerVisibleChange) {
    // With the writer closed the host meets the end of input, and both boxes are then answered OK,
    // as the "-> OK" lines show. An open but empty pipe would offer no answer at all.
    m_input.CloseWriter();
    TerminalHost host(Config(false));
    LoggingDialog dialog(host);
    // This runs before the window is shown: its box is printed ahead of the title, and the status
    // set here appears only as the first status line after it. The posted command 101 runs once
    // the window is up.
    dialog.onInit = [&] {
        host.SetControlText(kIdStatus, "before the window shows");
        host.MessageBox("Notice\r\nline two", BoxIcon::Information, BoxButtons::OkCancel);
        dialog.Post(101);
    };
    dialog.onCommand[101] = [&] {
        host.SetControlText(kIdStatus, "Start QVZ Install.");
        host.SetControlText(kIdStatus, "Start QVZ Install."); // no change
        host.ProgressSetRange(kIdAllBar, 1, 1001);
        host.ProgressSetStep(kIdAllBar, 1);
        // In the range 1 to 1001, position 10 is 9/1000 of 40 cells, which is less than one, so no
        // line is printed. Position 501 is 500/1000, which gives the single "All: 50%" line.
        host.ProgressSetPos(kIdAllBar, 10); // below one cell of the drawn bar
        host.ProgressSetPos(kIdAllBar, 501);
        host.EnableControl(kIdOk, true);
        host.EnableControl(kIdCancel, false); // not shown
        host.MessageBox("Time Out.", BoxIcon::Exclamation, BoxButtons::Ok);
        host.EndDialog(0);
    };

    host.RunModal(dialog);

    EXPECT_EQ(m_out.str(), "+-- qvz-demo ----------------------------------------\n"
                           "| (i) Notice\n"
                           "|     line two\n"
                           "+----------------------------------------------------\n"
                           "  -> OK\n"
                           "QVZ Installer Ver. 1.20\n"
                           "Status: before the window shows\n"
                           "Status: Start QVZ Install.\n"
                           "All: 50%\n"
                           "Close: enabled\n"
                           "+-- qvz-demo ----------------------------------------\n"
                           "| (!) Time Out.\n"
                           "+----------------------------------------------------\n"
                           "  -> OK\n"
                           "Window closed.\n");
}

TEST_F(ViewOutputTest, AnsiRedrawsTheWindowInPlaceOnlyWhenItsPictureChanges) {
    m_input.CloseWriter();
    TerminalHost host(Config(true));
    LoggingDialog dialog(host);
    // Output lengths taken before the bar moves, after it and after the status change, so that the
    // bytes written by one step can be cut out of the stream later.
    std::vector<size_t> sizes;
    dialog.onInit = [&] { dialog.Post(101); };
    dialog.onCommand[101] = [&] {
        sizes.push_back(m_out.str().size());
        host.ProgressSetRange(kIdDataBar, 0, 100000);
        // One part in 100000 fills none of the 40 cells, so the drawn picture stays the same and
        // not one byte may be written.
        host.ProgressDeltaPos(kIdDataBar, 1); // no cell changes
        sizes.push_back(m_out.str().size());
        host.SetControlText(kIdStatus, "Request Model Name.");
        sizes.push_back(m_out.str().size());
        host.MessageBox("Time Out.", BoxIcon::Exclamation, BoxButtons::Ok);
        host.EndDialog(0);
    };

    host.RunModal(dialog);

    const std::string out = m_out.str();
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[0], sizes[1]) << "nothing visible changed";
    const std::string redraw = out.substr(sizes[1], sizes[2] - sizes[1]);
    // The redraw must begin by saving the cursor (ESC 7) and end by restoring it (ESC 8), so
    // output below the window is not disturbed. The literals are split because a hex escape takes
    // in every hex digit that follows: "\x1b7" would be read as one number.
    EXPECT_EQ(redraw.rfind("\x1b"
                           "7\x1b[7A\r",
                           0),
              0u)
        << "up over the seven window rows";
    // Each changed row is erased before it is written, or the tail of a longer old status would
    // stay visible.
    EXPECT_NE(redraw.find("\x1b[2K  Request Model Name.\n"), std::string::npos);
    EXPECT_EQ(redraw.substr(redraw.size() - 2), "\x1b"
                                                "8");

    // The box goes into the history above the window, which is then drawn again below.
    const std::string box = out.substr(sizes[2]);
    // Going up seven rows and erasing to the end of the screen removes the old window first, so
    // the box takes its place and no stale copy remains above it.
    const size_t erase = box.find("\x1b[7A\r\x1b[J");
    const size_t text = box.find("| (!) Time Out.\n");
    // The slice starts after the first drawing of the window, so a title found here can only come
    // from the one drawn again below the box.
    const size_t window = box.find("QVZ Installer Ver. 1.20\n");
    ASSERT_NE(erase, std::string::npos);
    ASSERT_NE(text, std::string::npos);
    ASSERT_NE(window, std::string::npos);
    EXPECT_LT(erase, text);
    EXPECT_LT(text, window);
    EXPECT_NE(box.find("  -> OK\n"), std::string::npos);
}

// Line mode prints the wait at 5 s and then every 10 s, not every second, so a log stays short.
TEST_F(ViewOutputTest, LineModeShowsAReplyWaitEveryTenSeconds) {
    TerminalView view(m_out, false, 80);
    WindowState state;
    state.status = "Data Upload.";
    view.Show(state);
    // 10 is printed although only 5 s have passed since the line before it, so the tens count from
    // the start of the wait and not from the last line. Going back to 0 prints nothing.
    for (const int seconds : {0, 5, 6, 9, 10, 11, 20, 0}) {
        state.replyWaitSeconds = seconds;
        view.Update(state);
    }
    EXPECT_EQ(m_out.str(), "QVZ Installer Ver. 1.20\n"
                           "Status: Data Upload.\n"
                           "Waiting for a reply: 5 s\n"
                           "Waiting for a reply: 10 s\n"
                           "Waiting for a reply: 20 s\n");
}

// When a run has ended and Close comes on (the run stopped with the window open), the host
// says where the install log is; a completed run, which closes the window itself, does not.
TEST_F(ViewOutputTest, AStoppedRunNamesItsInstallLog) {
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped);
        // Both passes share the fixture's stream, so it is emptied here; otherwise the note of the
        // first pass would be found in the second.
        m_out.str("");
        TerminalHostConfig config = Config(false);
        config.logPath = "/var/tmp/qvz-test/QvzInstaller.log";
        TerminalHost host(config);
        LoggingDialog dialog(host);
        dialog.onInit = [&] {
            host.EnableControl(kIdOk, true); // before any run: nothing said
            // The hold and its release mark a run as begun and ended. Only enabling kIdOk after
            // both brings the note, so the order of these calls is what the test is about.
            host.HoldSessionEnd("installing");
            host.EnableControl(kIdOk, false);
            host.ReleaseSessionEnd();
            if (stopped) {
                host.EnableControl(kIdOk, true);
                host.EnableControl(kIdOk, true); // said once
            }
            host.EndDialog(0);
        };
        host.RunModal(dialog);
        const std::string out = m_out.str();
        const std::string note =
            "The install stopped; its log: /var/tmp/qvz-test/QvzInstaller.log\n";
        EXPECT_EQ(out.find(note) != std::string::npos, stopped) << out;
        // Equal first and last positions mean the note occurs once at most; when it is absent both
        // are npos, so this also holds for the completed run.
        EXPECT_EQ(out.find(note), out.rfind(note));
    }
}

// A stopping signal's pipe (StopSignals) closes the window at once, whatever is open.
TEST_F(ViewOutputTest, AStopSignalClosesTheWindow) {
    // Declared before the host, so its descriptor stays open until the host is gone. The input
    // pipe is left open and empty, so only this one can end the box below.
    test::InputPipe stop;
    TerminalHostConfig config = Config(false);
    config.stopFd = stop.ReadFd();
    TerminalHost host(config);
    LoggingDialog dialog(host);
    int answer = 0;
    dialog.onInit = [&] {
        // Written before the box opens, because MessageBox blocks the only thread of the test and
        // nothing could write the byte afterwards.
        stop.Write("\x0F");
        answer = host.MessageBox("Click OK to start installation.", BoxIcon::Information,
                                 BoxButtons::OkCancel);
    };
    // No callback calls EndDialog, so the result of RunModal comes from the stop alone.
    EXPECT_EQ(host.RunModal(dialog), kIdCancel);
    EXPECT_EQ(answer, kIdCancel);
    EXPECT_TRUE(host.StoppedBySignal());
    EXPECT_NE(m_out.str().find("Stopped by a signal: the window closes.\n"), std::string::npos)
        << m_out.str();
}

} // namespace
} // namespace qvz
