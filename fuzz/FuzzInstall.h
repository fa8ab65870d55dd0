#pragma once

// What the whole-install fuzz targets share: the data file they run, and the checks every run
// must pass.

#include "datafile/ContainerWriter.h"
#include "fuzz/FuzzSeeds.h"
#include "host/sim/SimEvent.h"
#include "host/sim/SimHost.h"
#include "log/LogStore.h"
#include "midi/virtual/Peer.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qvz {
class VirtualInstrument;
}

namespace qvz::fuzz {

// Small entries under the sample files' names (Main.BIN, Boot.bin, Wave.ROM, panel.tbl,
// Samples.PCM, and an empty one), and one of no name, as a damaged file may hold: the samples'
// scripts run on them, and the two largest are blocks of two and of three packets.
const std::vector<StoredEntry>& SmallEntries();

// A working directory in memory holding one data file, NV1X.qvz: `script` over SmallEntries,
// or over those of them that `names` lists.
std::shared_ptr<const SimFiles> SmallDataFolder(const std::string& script,
                                                const std::vector<std::string>& names = {});

// The install log of every run of this process, one file as the program's own, in a folder
// removed at the end; empty when no folder could be made.
const std::filesystem::path& ProcessLogPath();

// Scripts to start from: every sample file's, and a few that reach every command, the
// letter cases, comments and the edges of the slots.
Seeds ScriptSeeds();

// The strict instrument behind the ports, gone quiet after its first kMaxRequests messages: a
// script that sends its data in blocks of a byte or two would otherwise run thousands of
// requests for every input, where a few dozen reach every path of the transfer (a whole
// sample install takes 35). The run then ends with its time-out, which the checks know.
class QuietingInstrument final : public IPeer {
public:
    static constexpr size_t kMaxRequests = 40;
    QuietingInstrument();
    ~QuietingInstrument() override;
    void OnStart(uint64_t nowMs, std::vector<PeerAction>& actions) override;
    bool OnMessage(const uint8_t* bytes, size_t length, uint64_t nowMs,
                   std::vector<PeerAction>& actions) override;

private:
    std::unique_ptr<VirtualInstrument> m_instrument;
    std::unique_ptr<IPeer> m_peer;
    size_t m_messages = 0;
};

// One run's install log in memory: nothing else shares it and every call succeeds, so that a
// run's lines cost no file. The text outlives the store, for CheckLogText.
class MemoryLogStore final : public ILogStore {
public:
    explicit MemoryLogStore(std::shared_ptr<std::string> text) : m_text(std::move(text)) {}
    bool Lock() override { return true; }
    void Unlock() override {}
    bool Size(uint64_t& bytes) override;
    bool ReadAt(uint64_t offset, char* dst, size_t length) override;
    bool WriteAt(uint64_t offset, const char* src, size_t length) override;
    bool Truncate(uint64_t bytes) override;
    bool MarkLive(uint32_t /*tag*/) override { return true; }
    bool IsLive(uint32_t /*tag*/) override { return false; }

private:
    std::shared_ptr<std::string> m_text;
};

// Aborts unless `text` is whole lines of one run, each begun by its header or its tag, with
// no control byte but the line ends: nothing from outside split a line or acts on a reader.
void CheckLogText(const std::string& text);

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
