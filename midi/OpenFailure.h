#pragma once

#include "midi/MidiServices.h"

namespace qvz {

// Why an open of a port failed: the call that failed and its result (kMmNoError for a wait
// that ran out). `call` is null after an open that succeeded.
struct OpenFailure {
    const char* call = nullptr;
    MmResult result = kMmNoError;
};

} // namespace qvz
