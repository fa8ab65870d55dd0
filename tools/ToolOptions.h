#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qvz {

// The options of every tool that runs the installer's window in the terminal: --lang and
// --guard-dir.
void AddWindowOptions(CLI::App& app, std::string& lang, std::filesystem::path& guardDir);
// The language id --lang names (1041 for ja, 1033 for en); unset without it.
std::optional<uint16_t> LanguageIdOf(const std::string& lang);

// The options of every tool with a virtual instrument and its sample: --model, --faults (the
// grammar goes in the help's footer), --reply-ms, --entry-kib and --seed.
void AddInstrumentOptions(CLI::App& app, std::string& model, std::string& faults, uint32_t& replyMs,
                          uint32_t& entryKiB, uint64_t& seed);
// After parsing: -1 when `faults` is a fault plan, else kExitUsage with the line in `message`.
int CheckFaultsOption(const std::string& command, const std::string& faults, std::string& message);

} // namespace qvz
