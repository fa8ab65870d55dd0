#pragma once

#include "datafile/FileReport.h"

#include <string>
#include <vector>

namespace qvz {

// One "WHERE: warning: TEXT" line for each finding, each with its line end. For a data file
// WHERE is "FILE: script line N" (or "FILE" for the file as a whole); for a script file given
// to `qvz pack`, whose lines are the stored script's, "FILE:N" as a compiler writes it.
std::string FindingLines(const std::vector<Finding>& findings, const std::string& file,
                         bool scriptFile);

// The whole report as one JSON object (no line end) for machines: the file, its size and
// checksums, whether it is sound and the verdict, the script's length, the entries and the
// findings with their lines and kinds.
std::string InspectJson(const FileReport& report, const std::string& file);

} // namespace qvz
