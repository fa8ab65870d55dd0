#pragma once

#include "host/sim/SimEvent.h"

#include <ostream>
#include <string>
#include <vector>

namespace qvz {

// Upper-case hexadecimal of `length` bytes, no separators.
std::string HexUpper(const uint8_t* bytes, size_t length);

// One transcript event as a JSON object on one line (no line end): "t" and "event" first,
// then the fields of its kind. Texts are written as UTF-8; invalid sequences are replaced.
std::string TranscriptLine(const SimEvent& event);

// JSON Lines: one object per event, in order.
void WriteTranscript(std::ostream& out, const std::vector<SimEvent>& events);

} // namespace qvz
