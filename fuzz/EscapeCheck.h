#pragma once

// What the fuzz targets of escaped text check: that nothing a terminal or a log reader obeys
// survives the escaping, and that the escapes give the text back.

#include <string>
#include <string_view>

namespace qvz::fuzz {

// Whether `shown` holds a C0 control or DEL; with `c1AndBidi`, also a byte of no well-formed
// UTF-8 (a raw 9B among them), a C1 control, a bidirectional control or a line or paragraph
// separator.
bool HoldsControls(std::string_view shown, bool c1AndBidi);

// The text behind the escapes \\ \" \r \n \t \xHH and \uHHHH (written as UTF-8); every other
// byte stands for itself. False when an escape is cut short or unknown.
bool Unescape(std::string_view shown, std::string& text);

} // namespace qvz::fuzz
