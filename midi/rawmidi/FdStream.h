#pragma once

#include "midi/rawmidi/RawStream.h"

#include <filesystem>
#include <memory>
#include <string>

namespace qvz {

// A MIDI port as a plain file descriptor on a path: the kernel's own rawmidi device
// (/dev/snd/midiC1D0) or a pseudo-terminal. A terminal is put in raw mode (no echo, no line
// discipline, all eight bits of every byte) and its unread input is dropped at the open, as a
// port that was closed holds nothing.
std::unique_ptr<IRawStream> OpenFdStream(const std::filesystem::path& path, RawDirection direction,
                                         RawOpenError& error);

// What the path stands for now: empty when nothing is there, else a text that changes when
// another device takes the path.
std::string PathIdentity(const std::filesystem::path& path);

} // namespace qvz
