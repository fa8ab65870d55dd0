/*
 * Judges a recorded run of the installer from its event list: which message box ended it, and
 * whether the events around that box fit such an ending. CheckEnding finds the box, EndingOf names
 * it by text and icon, and BaudAtEndingOf works out the baud state just before it. The requests
 * sent, the window's end, the Close button and the bars are then held against what that ending
 * calls for. Mismatches are gathered as lines of text in the result, and nothing is kept between
 * calls.
 */
#include "testing/faultsim/Ending.h"

#include "engine/EngineEvents.h"
#include "instrument/RequestKind.h"

#include <algorithm>
#include <optional>

namespace qvz {

namespace {

// The installer's texts, restated here so that the check does not take them from the code it
// checks.
struct EndingText {
    const char* text;
    Ending ending;
    BoxIcon icon;
};

// Text and icon together make the key: the "Error!!" text stands twice, as ReplyError with the
// Stop icon and as StoppedError with the exclamation icon. Texts are compared whole, so spelling
// and line-break order count.
constexpr EndingText kEndingTexts[] = {
    {"Installation is completed.\r\nPlease turn the power switch of the instrument off.",
     Ending::Completed, BoxIcon::Information},
    {"インストールが完了しました。\r\n本体の電源を切り、再度入れなおしてください。",
     Ending::Completed, BoxIcon::Information},
    {"Time Out.", Ending::TimedOut, BoxIcon::Exclamation},
    {"タイムアウトが発生しました。", Ending::TimedOut, BoxIcon::Exclamation},
    {"Error!!\n\r Pleas Close This Application.", Ending::ReplyError, BoxIcon::Stop},
    {"Error!!\n\r Pleas Close This Application.", Ending::StoppedError, BoxIcon::Exclamation},
    {"Script Error.", Ending::ScriptError, BoxIcon::Exclamation},
    {"Communication error!", Ending::CommunicationError, BoxIcon::Exclamation},
    {"Data file loading operation failed.", Ending::EntryLoadFailed, BoxIcon::Exclamation},
    {"データファイルの読み込みが出来ませんでした。", Ending::EntryLoadFailed, BoxIcon::Exclamation},
    {"Data File is not found.", Ending::FileNotFound, BoxIcon::Exclamation},
    {"Data File is Broken.", Ending::FileBroken, BoxIcon::Exclamation},
    {"Can't open \r\nNORVAK USB MIDI Driver.", Ending::DriverFailed, BoxIcon::Exclamation},
    {"NORVAK USB MIDI Driver との\r\n接続に失敗しました。", Ending::DriverFailed,
     BoxIcon::Exclamation},
};

// The buttons play no part here. A known text under another icon gives Other, which CheckEnding
// reports as an unexpected box.
Ending EndingOf(const SimEvent& box) {
    for (const EndingText& known : kEndingTexts) {
        if (box.text == known.text && box.icon == known.icon) {
            return known.ending;
        }
    }
    return Ending::Other;
}

// How the window must end after each kind of ending: closed by the installer itself, or left
// open for the person (here the idle rule) to close.
std::optional<EndReason> ExpectedEnd(Ending ending) {
    switch (ending) {
    case Ending::Completed:
    case Ending::ReplyError:
    case Ending::EntryLoadFailed:
    case Ending::FileNotFound:
    case Ending::FileBroken:
    case Ending::DriverFailed:
        return EndReason::Closed;
    case Ending::TimedOut:
    case Ending::CommunicationError:
    case Ending::ScriptError:
    case Ending::StoppedError:
        return EndReason::Idle;
    case Ending::NoMessage:
    case Ending::Other:
        break;
    }
    // No expectation: CheckEnding then leaves the end reason unjudged, and since an empty optional
    // equals neither reason, both helpers built on this function give false.
    return std::nullopt;
}

// The endings after which the run stands with the window open for the person to close.
bool StopsWithTheWindowOpen(Ending ending) {
    return ExpectedEnd(ending) == EndReason::Idle;
}

// The "All" bar's control id, restated as the transcript carries it.
constexpr int kAllBarId = 1004;

// Line breaks become visible escapes, so a box of several lines stays on one line of the problem
// text. Quotes and backslashes pass unchanged.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The endings that close the window once their box is answered, and so reset the baud rate
// before it; the completion resets it in any case.
bool ClosesAfterItsBox(Ending ending) {
    return ending != Ending::Completed && ExpectedEnd(ending) == EndReason::Closed;
}

} // namespace

// A backward scan looks for a reset that belongs to the ending, then a forward pass replays the
// requests before it. So `raised` is the state the reset met, not the one it left. Without marks,
// BaudUp at 0, a reply at 1, BaudReset at 2 and the box at 3 give resetIndex 2 and raised true.
BaudAtEnding BaudAtEndingOf(const std::vector<SimEvent>& events, size_t boxIndex,
                            const std::vector<LoopMark>* marks) {
    BaudAtEnding baud;
    // A boxIndex past the end is cut to the list's size.
    size_t scanEnd = std::min(boxIndex, events.size());
    // Whether the installer read its input after event `i` and before the box.
    auto readAfter = [&](size_t i) {
        // Without marks, each reply counts as read. With them, an EV_MIDI_DATA mark must lie after
        // the reply and no later than the box: for a reply at 3 and the box at 4, only index 4
        // will do.
        return marks == nullptr ||
               std::any_of(marks->begin(), marks->end(), [&](const LoopMark& mark) {
                   return mark.command == EV_MIDI_DATA && mark.index > i && mark.index <= scanEnd;
               });
    };
    for (size_t i = scanEnd; i-- > 0;) {
        const SimEvent& e = events[i];
        if (e.kind == SimEventKind::Receive) {
            if (readAfter(i)) {
                // The installer went on from this reply, so a request sent before it is not taken
                // as part of the ending.
                break;
            }
            continue; // arrived while the handler was still sending
        }
        if (e.kind == SimEventKind::Send) {
            if (ClassifyRequest(e.bytes.data(), e.bytes.size()) == RequestKind::BaudReset) {
                baud.resetBeforeBox = true;
                baud.resetIndex = i;
                // Keeps the reset out of the forward pass, where it would turn `raised` back to
                // false.
                scanEnd = i;
            }
            // Only the nearest request counts: if it is not a reset, the ending sent none before
            // its box.
            break;
        }
    }
    for (size_t i = 0; i < scanEnd; ++i) {
        const SimEvent& e = events[i];
        if (e.kind == SimEventKind::Send) {
            const RequestKind kind = ClassifyRequest(e.bytes.data(), e.bytes.size());
            // The last BaudUp or BaudReset decides; other requests leave the value as it was.
            baud.raised = kind == RequestKind::BaudUp      ? true
                          : kind == RequestKind::BaudReset ? false
                                                           : baud.raised;
        }
    }
    return baud;
}

std::string_view EndingName(Ending ending) {
    switch (ending) {
    case Ending::Completed:
        return "completed";
    case Ending::TimedOut:
        return "time-out";
    case Ending::ReplyError:
        return "reply-error";
    case Ending::CommunicationError:
        return "communication-error";
    case Ending::EntryLoadFailed:
        return "entry-load-failed";
    case Ending::FileNotFound:
        return "file-not-found";
    case Ending::FileBroken:
        return "file-broken";
    case Ending::DriverFailed:
        return "driver-failed";
    case Ending::ScriptError:
        return "script-error";
    case Ending::StoppedError:
        return "stopped-error";
    case Ending::NoMessage:
        return "no-message";
    case Ending::Other:
        break;
    }
    return "other";
}

// Problems are collected rather than stopping at the first, so one run can yield several. The
// order of steps matters: the box gives the ending, the events before it give the baud state, and
// both decide how many resets may follow.
EndingCheck CheckEnding(const std::vector<SimEvent>& events, const EndingOptions& options) {
    EndingCheck check;
    std::optional<size_t> endingBox;
    const SimEvent* end = nullptr;
    for (size_t i = 0; i < events.size(); ++i) {
        const SimEvent& e = events[i];
        if (e.kind == SimEventKind::End) {
            end = &e;
            if (i + 1 != events.size()) {
                check.problems.push_back("events recorded after the end");
            }
        }
        // The four opening notices are the only boxes with OK and Cancel.
        if (e.kind != SimEventKind::Box || e.buttons == BoxButtons::OkCancel) {
            continue;
        }
        // The first such box settles the ending. Later ones are reported but do not change it,
        // even when the first was Other.
        if (!endingBox) {
            endingBox = i;
            check.ending = EndingOf(e);
            if (check.ending == Ending::Other) {
                check.problems.push_back("an unexpected box " + Quoted(e.text));
            }
        } else {
            check.problems.push_back("a further box " + Quoted(e.text) + " after " +
                                     std::string(EndingName(check.ending)));
        }
    }

    if (end == nullptr) {
        check.problems.push_back("the run has no end");
    } else if (end->reason == EndReason::Limit) {
        check.problems.push_back("the run hung until the time limit");
    }
    if (!endingBox) {
        // With no box there is no point to measure from, so the later checks are skipped;
        // idleMayCut only decides whether the lack is a problem.
        if (!options.idleMayCut) {
            check.problems.push_back("the run ended without a message");
        }
        return check;
    }
    check.boxIndex = *endingBox;

    // After a device change a missing reset is excused, as there may be no port to send it
    // through. A reset that was not due is still reported.
    bool portsMayBeGone = false;
    for (size_t i = 0; i < *endingBox; ++i) {
        portsMayBeGone = portsMayBeGone || events[i].kind == SimEventKind::DeviceChange;
    }
    const BaudAtEnding baud = BaudAtEndingOf(events, *endingBox, options.marks);
    check.baud = baud;
    // A stop sends its reset after the box: any reset before it was the script's own.
    const bool baudRaised = baud.raised && !baud.resetBeforeBox;
    if (ClosesAfterItsBox(check.ending)) {
        if (baud.raised && !baud.resetBeforeBox && !portsMayBeGone) {
            check.problems.push_back("no Baud rate reset before the box of " +
                                     std::string(EndingName(check.ending)) +
                                     " at the raised baud rate");
        } else if (!baud.raised && baud.resetBeforeBox) {
            check.problems.push_back("a Baud rate reset before the box of " +
                                     std::string(EndingName(check.ending)) +
                                     ", with the baud rate not raised");
        }
    }
    const bool stopping = StopsWithTheWindowOpen(check.ending);
    // A time-out always sends the reset; a stop where the run had raised the baud rate. Once,
    // and only where the ports are still there to take it.
    const size_t resetsDue = check.ending == Ending::TimedOut || (stopping && baudRaised) ? 1 : 0;

    // What goes out after the box has appeared.
    size_t baudResets = 0;
    for (size_t i = *endingBox + 1; i < events.size(); ++i) {
        const SimEvent& e = events[i];
        portsMayBeGone = portsMayBeGone || e.kind == SimEventKind::DeviceChange;
        if (e.kind != SimEventKind::Send) {
            continue;
        }
        const RequestKind kind = ClassifyRequest(e.bytes.data(), e.bytes.size());
        // Only resets are counted, as the left test fails first for other requests. With resetsDue
        // 1 the first reset passes and a second is reported; with 0 the first is already reported.
        if (kind == RequestKind::BaudReset && ++baudResets <= resetsDue) {
            continue;
        }
        check.problems.push_back("sent " + std::string(RequestKindName(kind)) + " at " +
                                 std::to_string(e.t) + " ms after " +
                                 std::string(EndingName(check.ending)));
        break;
    }
    // A time-out is left out, so its reset is allowed above but not demanded here.
    if (stopping && resetsDue == 1 && baudResets == 0 && !portsMayBeGone &&
        check.ending != Ending::TimedOut) {
        check.problems.push_back("the instrument was left at the raised baud rate after " +
                                 std::string(EndingName(check.ending)));
    }

    // A run stopped by the time limit already has its problem, and with idleMayCut the end reason
    // is not judged.
    if (end != nullptr && end->reason != EndReason::Limit && !options.idleMayCut) {
        const std::optional<EndReason> expected = ExpectedEnd(check.ending);
        if (expected && end->reason != *expected) {
            check.problems.push_back(std::string(EndingName(check.ending)) +
                                     (*expected == EndReason::Closed
                                          ? " did not close the window"
                                          : " closed the window by itself"));
        }
    }
    if (stopping) {
        // The way out: Close enabled, and the bars back at 0, after the box.
        bool enabled = false;
        // Both start false, so each bar needs a move to 0 after the box; having stood at 0 before
        // it does not count.
        bool allAtZero = false;
        bool dataAtZero = false;
        for (size_t i = *endingBox + 1; i < events.size(); ++i) {
            const SimEvent& e = events[i];
            if (e.kind == SimEventKind::CloseButton) {
                // The last event wins: enabled and then disabled again counts as disabled.
                enabled = e.enabled;
            } else if (e.kind == SimEventKind::Bar && e.op != BarOp::Step) {
                // The latest operation other than a step decides: position 0 sets the flag and a
                // later position 30 clears it. A bar with any id but kAllBarId counts as the data
                // bar.
                const bool atZero = e.op == BarOp::Pos && e.value == 0;
                (e.bar == kAllBarId ? allAtZero : dataAtZero) = atZero;
            }
        }
        if (!enabled) {
            check.problems.push_back("the Close button stayed disabled after " +
                                     std::string(EndingName(check.ending)));
        }
        if (!allAtZero || !dataAtZero) {
            check.problems.push_back("the bars were not reset after " +
                                     std::string(EndingName(check.ending)));
        }
    }
    return check;
}

} // namespace qvz
