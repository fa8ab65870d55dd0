#include "app/RunEnding.h"

namespace qvz {

std::string_view RunEndingName(RunEnding ending) {
    switch (ending) {
    case RunEnding::Completed:
        return "completed";
    case RunEnding::NoticeCancelled:
        return "a notice was cancelled";
    case RunEnding::DriverFailed:
        return "the MIDI ports could not be opened";
    case RunEnding::TimedOut:
        return "time-out";
    case RunEnding::FailureStatus:
        return "a reply said failure";
    case RunEnding::CommunicationError:
        return "communication error";
    case RunEnding::ScriptError:
        return "script error";
    case RunEnding::DataFileNotFound:
        return "the data file was not found";
    case RunEnding::DataFileBroken:
        return "the data file is broken";
    case RunEnding::NoMemory:
        return "memory is insufficient";
    case RunEnding::EntryLoadFailed:
        return "an entry could not be loaded";
    case RunEnding::DataFileUnreadable:
        return "the data file could not be read";
    case RunEnding::StoppedError:
        return "stopped";
    case RunEnding::ClosedDuringRun:
        return "the window was closed while the install was running";
    case RunEnding::ClosedBeforeStart:
        return "the window was closed before the install started";
    case RunEnding::AnotherCopyRunning:
        return "another copy is running";
    }
    return "unknown";
}

} // namespace qvz
