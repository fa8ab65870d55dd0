#pragma once

// What the whole-install fuzz targets share: a folder of their own for the data file, and the
// checks every run must pass.

#include "datafile/ContainerWriter.h"
#include "fuzz/FuzzSeeds.h"
#include "host/sim/SimEvent.h"

#include <filesystem>
#include <vector>

namespace qvz::fuzz {

// A fresh folder for this process's runs, made once (named after `target`) and removed at its
// end.
const std::filesystem::path& RunFolder(const char* target);

// Small entries under the sample files' names (Main.BIN, Boot.bin, Wave.ROM, panel.tbl,
// Samples.PCM, and an empty one): the samples' scripts run on them, and a run stays short even
// when a script sends them in blocks of one byte.
const std::vector<StoredEntry>& SmallEntries();

// Aborts, naming the problem, when the run hung, sent anything after its ending but what the
// installer is meant to send, or showed a box of no known ending.
void CheckRun(const std::vector<SimEvent>& transcript);

// Every message handed to the output port is one SysEx message: F0, data bytes below 80, F7,
// and no longer than the output buffer. Aborts otherwise.
void CheckSentMessages(const std::vector<SimEvent>& transcript);

} // namespace qvz::fuzz
