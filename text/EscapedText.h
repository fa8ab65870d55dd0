#pragma once

#include <string>
#include <string_view>

namespace qvz {

// Text from outside as a terminal or a log line may be given it: nothing in it can move the
// cursor, retitle or clear a terminal, start a line, or turn the text after it around.
// Printable ASCII and well-formed UTF-8 stay as they are; a backslash becomes "\\"; CR, LF
// and tab become "\r", "\n", "\t"; other C0 controls, DEL and every byte that is not part of
// well-formed UTF-8 (a raw 9B among them) become "\xHH"; the C1 controls (U+0080 to U+009F),
// the bidirectional controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069)
// and the line and paragraph separators (U+2028, U+2029) become "\uHHHH". The result is
// printable ASCII and well-formed UTF-8 without any of those.
std::string EscapeText(std::string_view text);

// Whether EscapeText leaves the text as it is, backslashes aside.
bool HasNoControls(std::string_view text);

// EscapeText for text of several lines: each LF stays a line end, a CR in front of it is
// dropped; everything else as EscapeText writes it.
std::string EscapeLines(std::string_view text);

// A shell word that stands for `text` in a command a person may copy: as it is when it holds
// only letters, digits and _-+=./,:@%; else in single quotes; else, when it holds what
// EscapeText escapes, in $'...' with those escapes, which bash and zsh read back.
std::string ShellWord(std::string_view text);

} // namespace qvz
