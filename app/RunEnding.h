#pragma once

#include <cstdint>
#include <string_view>

namespace qvz {

// How the installer window ended, each ending a distinct exit status of the program, so that
// a service desk's script can tell them apart. 0 only after "Installation is completed.".
enum class RunEnding : uint8_t {
    Completed = 0,
    // 1 and 2 stay free: the tools that run the installer use them for their own failures.
    NoticeCancelled = 10,    // a Cancel on one of the four notices
    ClosedBeforeStart = 11,  // the window was closed before the install started
    AnotherCopyRunning = 12, // another copy of the installer is running: nothing shown
    DriverFailed = 13,       // a port could not be opened: "Can't open NORVAK USB MIDI Driver."
    DataFileNotFound = 14,   // "Data File is not found."
    DataFileBroken = 15,     // "Data File is Broken."
    DataFileUnreadable = 16, // the platform's message for a file it could not open or read
    NoMemory = 17,           // "Memory is insufficient."
    EntryLoadFailed = 18,    // "Data file loading operation failed."
    FailureStatus = 19,      // a reply said failure: the stop box
    TimedOut = 20,           // "Time Out."
    CommunicationError = 21, // "Communication error!": a packet asked for a fourth time
    ScriptError = 22,        // "Script Error."
    StoppedError = 23,       // the error box with the exclamation icon: the run stands still
    ClosedDuringRun = 24,    // the window was forced shut while the install ran
};

inline constexpr int ExitStatusOf(RunEnding ending) {
    return static_cast<int>(ending);
}

// The ending in words, as the install log names it.
std::string_view RunEndingName(RunEnding ending);

} // namespace qvz
