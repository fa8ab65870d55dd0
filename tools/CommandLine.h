#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace qvz {

// Exit statuses every tool shares; 1 means what each tool says its run failed at.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Parses the command line into `app`, which also answers --version (VersionLine). Returns -1
// when the program is to go on; otherwise its exit status with what to print in `message`:
// the help or the version, for standard output (kExitOk), or one line that names the command
// and what was wrong, for standard error (kExitUsage).
int ParseCommandLine(CLI::App& app, int argc, const char* const* argv, std::string& message);

// "qvz 1.20 (commit 353416d5a1b2)": the program, the version and the commit it was built from.
std::string VersionLine(const std::string& program);

// The one line of a usage error found after parsing: "COMMAND: WHAT (see COMMAND --help)".
std::string UsageLine(const std::string& command, const std::string& what);

// A check for an integer option: at least `least`, with the value named in the message.
CLI::Validator AtLeast(unsigned long long least);

} // namespace qvz
