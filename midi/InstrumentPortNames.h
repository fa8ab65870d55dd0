#pragma once

namespace qvz {

// The names the instrument's driver gives its two ports, which the installer finds them by
// (exactly, letter case included), and which every port of ours that stands in for them bears.
inline constexpr const char* kInPortName = "NORVAK USB IN 0-1";
inline constexpr const char* kOutPortName = "NORVAK USB OUT 0-1";

} // namespace qvz
