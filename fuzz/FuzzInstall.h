#pragma once

// What the whole-install fuzz targets share: the data file they run, and the checks every run
// must pass.

#include "datafile/ContainerWriter.h"
#include "fuzz/FuzzSeeds.h"
#include "host/sim/SimEvent.h"
#include "host/sim/SimHost.h"

#include <memory>
#include <string>
#include <vector>

namespace qvz::fuzz {

// Small entries under the sample files' names (Main.BIN, Boot.bin, Wave.ROM, panel.tbl,
// Samples.PCM, and an empty one): the samples' scripts run on them, and a run stays short even
// when a script sends them in blocks of one byte.
const std::vector<StoredEntry>& SmallEntries();

// A working directory in memory holding one data file, NV1X.qvz: `script` over SmallEntries,
// or over those of them that `names` lists.
std::shared_ptr<const SimFiles> SmallDataFolder(const std::string& script,
                                                const std::vector<std::string>& names = {});

// Scripts to start from: every sample file's, and a few that reach every command, the
// letter cases, comments and the edges of the slots.
Seeds ScriptSeeds();

// Every check of a whole install: CheckRun and CheckSentMessages. With QVZ_FUZZ_TRACE set, the
// transcript goes to standard error first (JSON Lines, as qvz-sim writes it), to see what an
// input does.
void CheckInstall(const std::vector<SimEvent>& transcript);

// Aborts, naming the problem, when the run hung, sent anything after its ending but what the
// installer is meant to send, or showed a box of no known ending.
void CheckRun(const std::vector<SimEvent>& transcript);

// Every message handed to the output port is one SysEx message: F0, data bytes below 80, F7,
// and no longer than the output buffer. Aborts otherwise.
void CheckSentMessages(const std::vector<SimEvent>& transcript);

} // namespace qvz::fuzz
