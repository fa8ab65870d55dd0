#pragma once

#include <string>
#include <string_view>

namespace qvz {

// Every line end of `script` (CR LF, a CR alone, an LF alone) as CR LF.
std::string WithCrLfLineEnds(std::string_view script);

} // namespace qvz
