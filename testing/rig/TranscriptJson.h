#pragma once

#include "host/sim/SimEvent.h"

#include <ostream>
#include <string>
#include <vector>

namespace qvz {

// One transcript event as a JSON object on one line (no line end): "t" and "event" first,
// then the fields of its kind. Texts are written as UTF-8; invalid sequences are replaced.
std::string TranscriptLine(const SimEvent& event);

// JSON Lines: one object per event, in order.
void WriteTranscript(std::ostream& out, const std::vector<SimEvent>& events);

} // namespace qvz
